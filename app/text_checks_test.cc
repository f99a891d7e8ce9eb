// The checks of what an operation is given that put a value in the site's
// form (ASINs, sites, periods) or say what is wrong with it (page
// addresses, seconds).
#include <gtest/gtest.h>

#include <string>

#include "app/text_checks.h"

namespace ravik::app {
namespace {

struct CheckedText {
  std::string given;
  std::string expected;  // the value after the check, or its message
};

const std::string kAsinAccepted = "须为 10 位字母与数字组成的 ASIN（如 B0C1234567），或含 /dp/ASIN 的商品链接，收到 ";

TEST(TextChecksTest, AsinsAreUpperCasedAndLinksGiveTheirAsin) {
  const CheckedText good[] = {
      {"b0c1234567", "B0C1234567"},
      {" B0C1234567\u3000", "B0C1234567"},
      {"https://www.amazon.com/dp/b0c1234567?th=1", "B0C1234567"},
      {"https://www.amazon.co.jp/Yoga-Mat/dp/B0C1234567/ref=sr_1_1", "B0C1234567"},
      {"HTTP://amazon.de/gp/product/B0C1234567", "B0C1234567"},
  };
  for (const CheckedText& c : good) {
    SCOPED_TRACE(c.given);
    std::string value = c.given;
    EXPECT_EQ(normalize_asin(value), "");
    EXPECT_EQ(value, c.expected);
  }
  const CheckedText bad[] = {
      {"hello", kAsinAccepted + "hello"},
      {"B0C12345678", kAsinAccepted + "B0C12345678"},
      {"B0C-123456", kAsinAccepted + "B0C-123456"},
      {"ｂ0C1234567", kAsinAccepted + "ｂ0C1234567"},  // a full-width letter
      {"https://www.amazon.com/dp/B0C12345678", kAsinAccepted + "https://www.amazon.com/dp/B0C12345678"},
      {"https://www.amazon.com/s?k=B0C1234567", kAsinAccepted + "https://www.amazon.com/s?k=B0C1234567"},
      {"www.amazon.com/dp/B0C1234567", kAsinAccepted + "www.amazon.com/dp/B0C1234567"},
      {" ", "不能为空"},
      {"B0C12\n34567", "不能含有换行、制表符等控制字符"},
  };
  for (const CheckedText& c : bad) {
    SCOPED_TRACE(c.given);
    std::string value = c.given;
    EXPECT_EQ(normalize_asin(value), c.expected);
    EXPECT_EQ(value, c.given);
  }
}

TEST(TextChecksTest, PageAddressesNeedAWebSchemeAndAHost) {
  for (const std::string url : {"https://www.sellersprite.com/v3/keyword-miner", "http://127.0.0.1:8080/",
                                "HTTPS://Example.com", "https://user:secret@host/x", "http://[::1]:9/"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(url_problem(url), "");
  }
  for (const std::string url : {"www.sellersprite.com", "ftp://host/x", "https://", "https:///path", "http://:80/",
                                "http://user@/x", "https://host/a b", "javascript:alert(1)", "http://[::1/"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(url_problem(url),
              "须为以 http:// 或 https:// 开头、带主机名的网址（如 https://www.sellersprite.com/），收到 " + url);
  }
  EXPECT_EQ(url_problem(""), "不能为空");
}

TEST(TextChecksTest, SitesAndPeriodsAreTakenInAnyCase) {
  for (const CheckedText& c : {CheckedText{"US", "us"}, CheckedText{"Jp", "jp"}, CheckedText{"ae", "ae"}}) {
    SCOPED_TRACE(c.given);
    std::string value = c.given;
    EXPECT_EQ(normalize_site(value), "");
    EXPECT_EQ(value, c.expected);
  }
  std::string period = "30D";
  EXPECT_EQ(normalize_period(period), "");
  EXPECT_EQ(period, "30d");

  std::string site = "usa";
  EXPECT_EQ(normalize_site(site), "须为 us, jp, uk, de, fr, it, es, ca, mx, in, br, au, ae 之一，收到 usa");
  EXPECT_EQ(site, "usa");
  std::string week = "7d";
  EXPECT_EQ(normalize_period(week), "须为 30d 之一，收到 7d");
}

TEST(TextChecksTest, SecondsSayTheirRangeInPlainWords) {
  for (const std::string seconds : {"0", "8", "0.5", "86400"}) {
    SCOPED_TRACE(seconds);
    EXPECT_EQ(seconds_problem(seconds, 86400), "");
  }
  for (const std::string seconds : {"-1", "86400.5", "1e3", "nan", "inf", "", "8s", "abc"}) {
    SCOPED_TRACE(seconds);
    EXPECT_EQ(seconds_problem(seconds, 86400), "须为 0 到 86400 之间的秒数（可带小数），收到 " + seconds);
  }
  EXPECT_EQ(seconds_range_text(2.5), "0 到 2.5 之间的秒数（可带小数）");
}

}  // namespace
}  // namespace ravik::app

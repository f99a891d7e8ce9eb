// The login hand-over of a run with a window over `ravik mcp --http`, on a
// stand-in site that shows a captcha after a correct login. A client that
// declared the elicitation capability is asked, and the run goes on when
// its user solved the captcha in the browser window and accepted; a
// decline ends it blocked; a client without the capability gets the
// blocked result at once. Chromium runs headless under its window
// (this machine has no display) and opens a debugging port, through
// which the test's "user" clicks the captcha.
import assert from 'node:assert/strict';
import { chmodSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { ElicitRequestSchema } from '@modelcontextprotocol/sdk/types.js';
import { connectHttpClient, runTest, serverEnvironment, startHttpServer, startStandin, tempDir, within } from './support.mjs';

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A Chromium that takes a window but draws it nowhere, and can be driven
// on `port` beside the collector.
function windowlessChromium(port) {
  const wrapper = join(tempDir(), 'windowless-chromium');
  const chromiumPath = process.env.RAVIK_CHROMIUM_PATH ?? '/usr/bin/chromium';
  writeFileSync(wrapper, `#!/bin/sh\nexec '${chromiumPath}' --headless=new --remote-debugging-port=${port} "$@"\n`);
  chmodSync(wrapper, 0o755);
  return wrapper;
}

// The user: solves the captcha in the collector's browser window.
async function solveCaptcha(port) {
  const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`, { timeout: 30000 });
  try {
    const page = browser.contexts().flatMap(context => context.pages()).find(p => p.url().includes('/login'));
    assert.ok(page, 'the login page is open in the window');
    await page.locator('.slider-handle').click({ timeout: 30000 });
    await page.waitForLoadState('domcontentloaded');
  } finally {
    await browser.close();
  }
}

const call = { name: 'seller_sprite_collect', arguments: { keyword: 'yoga mat', trend_limit: 1, trend_tabs: 'search', headless: false } };
const options = { timeout: 300000 };

await runTest(async () => {
  const origin = await startStandin(['--captcha-at-login']);
  const port = await freePort();
  const env = { ...serverEnvironment({ origin }), RAVIK_CHROMIUM_PATH: windowlessChromium(port) };
  const server = await startHttpServer({ env, runsDir: tempDir() });

  // No capability: blocked, nobody asked.
  const { client: unaskable } = await connectHttpClient(server.url);
  const unasked = await unaskable.callTool(call, undefined, options);
  assert.equal(unasked.isError, true);
  assert.equal(unasked.structuredContent.status, 'blocked', JSON.stringify(unasked.content));

  // Declined: blocked after the question.
  const questions = [];
  const { client: declining } = await connectHttpClient(server.url, { capabilities: { elicitation: {} } });
  declining.setRequestHandler(ElicitRequestSchema, async request => {
    questions.push(request.params);
    return { action: 'decline' };
  });
  const declined = await declining.callTool(call, undefined, options);
  assert.equal(declined.structuredContent.status, 'blocked', JSON.stringify(declined.content));
  assert.equal(questions.length, 1);
  assert.match(questions[0].message, /浏览器窗口/);
  assert.equal(questions[0].requestedSchema.properties.done.type, 'boolean');

  // Accepted after solving the captcha in the window: the run goes on.
  const { client: accepting } = await connectHttpClient(server.url, { capabilities: { elicitation: {} } });
  accepting.setRequestHandler(ElicitRequestSchema, async () => {
    await within(60000, 'the captcha solved', solveCaptcha(port));
    return { action: 'accept', content: { done: true } };
  });
  const accepted = await accepting.callTool(call, undefined, options);
  assert.equal(accepted.isError, false, JSON.stringify(accepted.content));
  assert.equal(accepted.structuredContent.status, 'completed');
});

// A collection through `ravik mcp` on the stand-in site with the official
// client: the collector's steps arrive as progress notifications in order,
// a lookup answers while the browser works, and the structured result is
// the run's result.json in short, which resources/read serves by the
// result's link. The doctor, on its own thread, then finds the profile
// the collection logged in.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, relative } from 'node:path';
import { connectClient, runTest, serverEnvironment, startStandin, tempDir } from './support.mjs';

// The record lists of a result as the server reports them: every non-empty
// list of objects directly under an entry's "data".
function recordLists(result) {
  const lists = [];
  for (const [section, value] of Object.entries(result)) {
    const data = value?.data;
    if (!data || typeof data !== 'object' || Array.isArray(data)) continue;
    for (const [list, records] of Object.entries(data)) {
      if (Array.isArray(records) && records.length > 0 && records.every(r => r && typeof r === 'object' && !Array.isArray(r))) {
        lists.push({ section, list, records });
      }
    }
  }
  return lists;
}

await runTest(async () => {
  const origin = await startStandin();
  const runsDir = tempDir();
  const { client, errors } = await connectClient({ env: serverEnvironment({ origin }), runsDir });

  const notes = [];
  let lookup;
  let finished = false;
  const collected = client.callTool(
    { name: 'seller_sprite_collect', arguments: { keyword: 'yoga mat', trend_limit: 2, trend_tabs: 'search,aba' } },
    undefined,
    {
      timeout: 300000,
      onprogress: note => {
        notes.push(note);
        // A lookup while the browser works answers before the collection ends.
        lookup ??= client.callTool({ name: 'seller_sprite_scenarios', arguments: {} })
          .then(answer => ({ answer, collectionPending: !finished }));
      },
    });
  const answer = await collected;
  finished = true;
  const looked = await lookup;
  assert.equal(looked.answer.isError, false);
  assert.ok(looked.collectionPending, 'the lookup answered while the collection ran');

  assert.equal(answer.isError, false, JSON.stringify(answer.content));
  const content = answer.structuredContent;
  assert.equal(content.status, 'completed');

  // The steps, in order, each with a rising progress value.
  const messages = notes.map(note => note.message);
  assert.match(messages[0], /^启动浏览器/);
  assert.match(messages.at(-1), /^关闭浏览器/);
  for (let i = 1; i < notes.length; ++i) assert.ok(notes[i].progress > notes[i - 1].progress, messages[i]);
  const firstRow = messages.findIndex(m => m.startsWith('趋势详情 1/2'));
  const secondRow = messages.findIndex(m => m.startsWith('趋势详情 2/2'));
  assert.ok(firstRow > 0 && secondRow > firstRow, messages.join('\n'));
  assert.ok(messages.findIndex(m => m.startsWith('填写搜索表单')) < firstRow);
  for (const note of notes.filter(n => n.message.startsWith('趋势详情'))) {
    assert.ok(note.total > note.progress, JSON.stringify(note));
  }

  // The structured result is result.json in short.
  assert.equal(relative(runsDir, dirname(content.run_dir)), '');
  const link = answer.content.find(item => item.type === 'resource_link');
  assert.ok(link, 'a link to result.json');
  const read = await client.readResource({ uri: link.uri });
  const served = JSON.parse(read.contents[0].text);
  const kept = JSON.parse(readFileSync(content.result_file, 'utf8'));
  assert.deepEqual(served, kept);
  assert.deepEqual(content.missing_sections, kept.missing_sections ?? []);
  const lists = recordLists(kept);
  assert.ok(lists.length >= 2, 'the frequency and keyword lists');
  assert.equal(content.sections.length, lists.length);
  for (const [i, list] of lists.entries()) {
    const shown = content.sections[i];
    assert.equal(shown.section, list.section);
    assert.equal(shown.list, list.list);
    assert.equal(shown.records, list.records.length);
    assert.deepEqual(shown.first_rows, list.records.slice(0, shown.first_rows.length));
    assert.ok(shown.first_rows.length > 0);
  }
  assert.equal(content.capped, lists.some(list => list.records.length > 5));

  // The run's lists as spreadsheets, then served with the run's files.
  const exported = await client.callTool({ name: 'seller_sprite_export', arguments: { run_dir: content.run_dir } });
  assert.equal(exported.isError, false, JSON.stringify(exported.content));
  assert.ok(exported.structuredContent.tables.some(table => table.name === 'keyword_mining'));
  const { resources } = await client.listResources();
  assert.ok(resources.some(resource => resource.uri === link.uri));
  const csv = resources.find(resource => resource.name.endsWith('export/keyword_mining.csv'));
  assert.ok(csv, JSON.stringify(resources.map(resource => resource.name)));
  assert.match((await client.readResource({ uri: csv.uri })).contents[0].text, /yoga/i);
  await assert.rejects(client.readResource({ uri: `${link.uri}/../../../etc/passwd` }), /-32002/);

  const doctorSteps = [];
  const doctor = await client.callTool({ name: 'seller_sprite_doctor', arguments: { search: false } }, undefined,
    { timeout: 300000, onprogress: note => doctorSteps.push(note.message) });
  assert.equal(doctor.isError, false);
  assert.equal(doctor.structuredContent.ok, true, doctor.content[0].text);
  assert.ok(doctor.structuredContent.checks.some(check => check.name === '登录状态' && check.status === 'ok'));
  assert.match(doctorSteps.at(-1), /^关闭浏览器/);
  assert.deepEqual(errors, []);
});

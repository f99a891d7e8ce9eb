// A collection through `ravik mcp --http` on the stand-in site: the call's
// progress arrives on its event stream before its answer, and the answer
// is the run's result, as over standard input and output. Ending the
// session (DELETE) while its collection runs closes the browser.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { connectHttpClient, noDescendantsWithin, runTest, serverEnvironment, startHttpServer, startStandin, tempDir } from './support.mjs';

await runTest(async () => {
  const origin = await startStandin();
  const runsDir = tempDir();
  const server = await startHttpServer({ env: serverEnvironment({ origin }), runsDir });
  const { client, transport, errors } = await connectHttpClient(server.url);

  const notes = [];
  const answer = await client.callTool(
    { name: 'seller_sprite_collect', arguments: { keyword: 'yoga mat', trend_limit: 1, trend_tabs: 'search' } },
    undefined,
    { timeout: 300000, onprogress: note => notes.push(note) });
  assert.equal(answer.isError, false, JSON.stringify(answer.content));
  assert.equal(answer.structuredContent.status, 'completed');
  const messages = notes.map(note => note.message);
  assert.match(messages[0], /^启动浏览器/);
  assert.match(messages.at(-1), /^关闭浏览器/);
  for (let i = 1; i < notes.length; ++i) assert.ok(notes[i].progress > notes[i - 1].progress, messages[i]);
  const link = answer.content.find(item => item.type === 'resource_link');
  const read = await client.readResource({ uri: link.uri });
  assert.deepEqual(JSON.parse(read.contents[0].text), JSON.parse(readFileSync(answer.structuredContent.result_file, 'utf8')));
  assert.deepEqual(errors, []);

  let started;
  const running = new Promise(resolve => { started = resolve; });
  client.callTool({ name: 'seller_sprite_collect', arguments: { keyword: 'yoga mat' } }, undefined,
    { timeout: 120000, onprogress: started }).catch(() => {});
  await running;
  await transport.terminateSession();
  await noDescendantsWithin(30000, server.child.pid);
  // The first run kept its result; the cancelled one did not finish.
  const results = readdirSync(runsDir).filter(run => existsSync(join(runsDir, run, 'result.json')));
  assert.equal(results.length, 1, readdirSync(runsDir).join(', '));
});

// Batches through `ravik mcp` on the stand-in site: keywords collected one
// after another (an item given twice once), each item told as progress;
// then a batch cancelled at its second item and taken up again, which runs
// only the item left.
import assert from 'node:assert/strict';
import { dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { connectClient, noDescendantsWithin, runTest, serverEnvironment, startStandin, tempDir, within } from './support.mjs';

await runTest(async () => {
  const origin = await startStandin();
  const { client, pid } = await connectClient({ env: serverEnvironment({ origin }), runsDir: tempDir() });

  const items = [];
  const batch = await client.callTool(
    { name: 'seller_sprite_batch', arguments: { keywords: ['yoga mat', 'foam roller', 'yoga mat'], pause: 0 } },
    undefined,
    { timeout: 300000, onprogress: note => { if (/^第 /.test(note.message)) items.push(note.message); } });
  assert.equal(batch.isError, false, JSON.stringify(batch.content));
  const content = batch.structuredContent;
  assert.equal(content.status, 'completed');
  assert.equal(content.total, 2);
  assert.equal(content.counts.completed, 2);
  assert.deepEqual(content.items.map(item => item.keyword), ['yoga mat', 'foam roller']);
  assert.deepEqual(items, ['第 1/2 项：yoga mat', '第 2/2 项：foam roller']);
  assert.match(content.summary, /注意：.*yoga mat/);
  const link = batch.content.find(item => item.type === 'resource_link');
  const lines = (await client.readResource({ uri: link.uri })).contents[0].text.trim().split('\n');
  assert.equal(lines.length, 2);

  // Cancelled as its second item starts; the first stays recorded.
  const stopping = new AbortController();
  let secondItem;
  const second = new Promise(resolve => { secondItem = resolve; });
  const cancelled = client.callTool(
    { name: 'seller_sprite_batch', arguments: { keywords: ['yoga mat', 'foam roller'], pause: 0 } }, undefined,
    { signal: stopping.signal, timeout: 300000, onprogress: note => { if (/^第 2\/2 项/.test(note.message)) secondItem(); } });
  await within(240000, 'the second item', second);
  stopping.abort('enough');
  await assert.rejects(cancelled);
  await noDescendantsWithin(30000, pid);
  const { resources } = await client.listResources();
  const runs = new Set(resources.filter(r => r.name.endsWith('/jobs.jsonl')).map(r => dirname(fileURLToPath(r.uri))));
  runs.delete(content.run_dir);
  assert.equal(runs.size, 1);
  const [stopped] = runs;

  const resumedItems = [];
  const resumed = await client.callTool(
    { name: 'seller_sprite_batch_resume', arguments: { run_dir: stopped, pause: 0 } }, undefined,
    { timeout: 300000, onprogress: note => { if (/^第 /.test(note.message)) resumedItems.push(note.message); } });
  assert.equal(resumed.isError, false, JSON.stringify(resumed.content));
  assert.equal(resumed.structuredContent.counts.completed, 2);
  assert.deepEqual(resumedItems, ['第 2/2 项：foam roller']);
});

// Ending browser tools early: a call cancelled while it waits for the
// browser and one cancelled while it runs get no answer, the browser of
// the running one closes (no process left) and the next call runs; and
// the end of the server's input in the middle of a collection closes the
// browser and ends the server with status 0.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import {
  connectClient, descendants, noDescendantsWithin, runTest, serverEnvironment, startRawServer, startStandin,
  tempDir, within,
} from './support.mjs';

// Waits until none of `pids` is alive (at most `ms`).
async function goneWithin(ms, pids) {
  const deadline = Date.now() + ms;
  while (pids.some(pid => existsSync(`/proc/${pid}`))) {
    if (Date.now() > deadline) throw new Error(`still running: ${pids.filter(pid => existsSync(`/proc/${pid}`))}`);
    await new Promise(resolve => setTimeout(resolve, 100));
  }
}

await runTest(async () => {
  const origin = await startStandin();
  const env = serverEnvironment({ origin });

  // Cancelled while running, and cancelled while waiting behind it.
  const { client, pid, errors } = await connectClient({ env, runsDir: tempDir() });
  const running = new AbortController();
  let started;
  const browserStarted = new Promise(resolve => { started = resolve; });
  const first = client.callTool(
    { name: 'seller_sprite_collect', arguments: { keyword: 'yoga mat', trend_limit: 2 } }, undefined,
    { signal: running.signal, timeout: 300000, onprogress: note => { if (/^打开页面/.test(note.message)) started(); } });
  const waiting = new AbortController();
  const second = client.callTool(
    { name: 'seller_sprite_login_status', arguments: {} }, undefined, { signal: waiting.signal, timeout: 300000 });
  await within(120000, 'the first page', browserStarted);
  assert.ok(descendants(pid).length > 0, 'the browser runs');
  waiting.abort('no longer needed');
  running.abort('no longer needed');
  await assert.rejects(first);
  await assert.rejects(second);
  await noDescendantsWithin(30000, pid);
  // The queue goes on: the next call runs after the cancelled one ended,
  // and no answer came for either cancelled call meanwhile.
  const status = await client.callTool({ name: 'seller_sprite_login_status', arguments: {} }, undefined,
    { timeout: 300000 });
  // The cancel came before the login: nobody is logged in, which blocks,
  // and the result says what to do.
  assert.equal(status.isError, true, JSON.stringify(status.content));
  assert.equal(status.structuredContent.status, 'blocked');
  assert.equal(status.structuredContent.logged_in, false);
  assert.match(status.content[0].text, /ravik seller-sprite login.*headless: false/);
  await noDescendantsWithin(30000, pid);
  // A step the server told before the cancel reached it may arrive after
  // the client forgot the call's token; an answer for either call may not.
  const unexpected = errors.filter(error => !/progress notification for an unknown token/.test(error.message));
  assert.deepEqual(unexpected, []);

  // The end of the input in the middle of a collection.
  const raw = startRawServer({ env, runsDir: tempDir() });
  raw.request(1, 'initialize', { protocolVersion: '2025-11-25', capabilities: {}, clientInfo: { name: 'raw', version: '1' } });
  assert.equal((await raw.next()).id, 1);
  raw.request(2, 'tools/call', {
    name: 'seller_sprite_collect', arguments: { keyword: 'yoga mat', trend_limit: 2 }, _meta: { progressToken: 'p' } });
  for (;;) {
    const note = await raw.next(120000);
    assert.equal(note.method, 'notifications/progress', JSON.stringify(note));
    if (/^打开页面/.test(note.params.message)) break;
  }
  const browser = descendants(raw.child.pid);
  assert.ok(browser.length > 0, 'the browser runs');
  raw.endInput();
  const { code, signal } = await within(30000, 'the server to end', raw.exited);
  assert.equal(signal, null);
  assert.equal(code, 0);
  await goneWithin(10000, browser);
  assert.ok(!raw.stdoutLines.some(line => JSON.parse(line).id === 2), 'no answer for the collection');
});

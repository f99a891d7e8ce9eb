// `ravik mcp` on raw standard input: lines that are no message, a line
// over the bound, requests before initialize, then a good conversation;
// every line it writes on standard output is a JSON-RPC message, and the
// end of its input ends it with status 0.
import assert from 'node:assert/strict';
import { runTest, startRawServer, serverEnvironment, tempDir } from './support.mjs';

await runTest(async () => {
  const server = startRawServer({ env: serverEnvironment(), runsDir: tempDir() });

  const cases = [
    { name: 'not JSON', line: 'hello there', code: -32700, id: null },
    { name: 'truncated JSON', line: '{"jsonrpc":"2.0","id":1,', code: -32700, id: null },
    { name: 'a request before initialize', line: '{"jsonrpc":"2.0","id":2,"method":"tools/list"}', code: -32600, id: 2 },
    { name: 'a batch', line: '[{"jsonrpc":"2.0","id":3,"method":"ping"}]', code: -32600, id: null },
  ];
  for (const c of cases) {
    server.send(c.line);
    const answer = await server.next();
    assert.equal(answer.error?.code, c.code, c.name);
    assert.equal(answer.id, c.id, c.name);
  }

  // Over the 4 MiB bound, written in pieces: refused, and the next line is read.
  const piece = 'x'.repeat(1 << 20);
  for (let i = 0; i < 5; ++i) server.child.stdin.write(piece);
  server.send('');
  const overLong = await server.next();
  assert.equal(overLong.error?.code, -32600, 'an over-long line');
  assert.match(overLong.error.message, /4 MiB/);

  server.request(4, 'ping');
  assert.deepEqual((await server.next()).result, {}, 'ping before initialize');

  server.request(5, 'initialize', {
    protocolVersion: '2025-03-26', capabilities: {}, clientInfo: { name: 'raw', version: '1' } });
  const initialized = await server.next();
  assert.equal(initialized.id, 5);
  assert.equal(initialized.result.protocolVersion, '2025-03-26');
  assert.ok(initialized.result.capabilities.tools);
  assert.ok(initialized.result.capabilities.resources);
  server.send('{"jsonrpc":"2.0","method":"notifications/initialized"}');

  server.request(6, 'no/such/method');
  const unknown = await server.next();
  assert.equal(unknown.id, 6);
  assert.equal(unknown.error.code, -32601);

  server.send('\u0000\u0001\u00ff garbage {{{');
  assert.equal((await server.next()).error.code, -32700, 'garbage');

  server.request(7, 'tools/call', { name: 'seller_sprite_scenarios', arguments: {} });
  const listed = await server.next();
  assert.equal(listed.id, 7);
  assert.equal(listed.result.isError, false);

  server.endInput();
  const { code, signal } = await server.exited;
  assert.equal(signal, null);
  assert.equal(code, 0);
  for (const line of server.stdoutLines) assert.equal(JSON.parse(line).jsonrpc, '2.0', line);
});

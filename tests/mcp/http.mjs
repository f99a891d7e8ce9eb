// `ravik mcp --http` through the official client's Streamable HTTP
// transport and through raw requests: the handshake, the tool list and a
// lookup; the bearer token when RAVIK_MCP_TOKEN is set; the session id
// required after initialize and gone after DELETE; foreign Origin and Host
// headers refused; an address off the loopback refused before binding;
// SIGTERM ends it.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { request } from 'node:http';
import { connectHttpClient, ravik, runTest, serverEnvironment, startHttpServer, tempDir, within } from './support.mjs';

const token = 'ravik-test-token';

// One raw request to `url`: its status, headers and body.
function send(url, { method = 'POST', headers = {}, body } = {}) {
  return within(30000, `${method} ${url}`, new Promise((resolve, reject) => {
    const outgoing = request(url, { method, headers }, incoming => {
      let text = '';
      incoming.setEncoding('utf8');
      incoming.on('data', chunk => { text += chunk; });
      incoming.on('end', () => resolve({ status: incoming.statusCode, headers: incoming.headers, body: text }));
    });
    outgoing.on('error', reject);
    outgoing.end(body);
  }));
}

const json = { 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream' };
const authorized = { ...json, Authorization: `Bearer ${token}` };
const message = (id, method, params = {}) => JSON.stringify({ jsonrpc: '2.0', id, method, params });
const initialize = message(0, 'initialize',
  { protocolVersion: '2025-11-25', capabilities: {}, clientInfo: { name: 'raw', version: '1' } });

await runTest(async () => {
  // Off the loopback: refused in words before anything listens.
  for (const address of ['0.0.0.0:0', '192.0.2.1:8080', 'example.com:80', '127.0.0.1:99999']) {
    const refused = spawnSync(ravik, ['mcp', '--http', address], { env: serverEnvironment(), encoding: 'utf8', timeout: 30000 });
    assert.equal(refused.status, 2, `${address}: ${refused.stderr}`);
    assert.match(refused.stderr, /--http/, address);
    assert.doesNotMatch(refused.stderr, /MCP 服务地址/, address);
  }

  const env = { ...serverEnvironment(), RAVIK_MCP_TOKEN: token };
  const server = await startHttpServer({ env, runsDir: tempDir() });
  assert.match(server.url, /^http:\/\/127\.0\.0\.1:\d+\/mcp$/);

  // The token: none or a wrong one is 401, the right one works.
  for (const headers of [json, { ...json, Authorization: 'Bearer wrong' }, { ...json, Authorization: token }]) {
    const refused = await send(server.url, { headers, body: initialize });
    assert.equal(refused.status, 401, JSON.stringify(headers));
    assert.equal(refused.headers['www-authenticate'], 'Bearer');
  }

  const { client, transport, errors } = await connectHttpClient(server.url, { headers: { Authorization: `Bearer ${token}` } });
  assert.equal(client.getServerVersion().name, 'ravik');
  const sessionId = transport.sessionId;
  assert.match(sessionId, /^[0-9a-f]{32}$/);
  const { tools } = await client.listTools();
  assert.ok(tools.some(tool => tool.name === 'seller_sprite_collect'));
  const scenarios = await client.callTool({ name: 'seller_sprite_scenarios', arguments: {} });
  assert.equal(scenarios.isError, false);
  assert.ok(scenarios.structuredContent.scenarios.some(s => s.scenario_id === 'keyword-miner'));

  const inSession = { ...authorized, 'Mcp-Session-Id': sessionId };
  const cases = [
    { name: 'no session id after initialize', headers: authorized, status: 400 },
    { name: 'an unknown session id', headers: { ...authorized, 'Mcp-Session-Id': '0'.repeat(32) }, status: 404 },
    { name: 'a foreign origin', headers: { ...inSession, Origin: 'http://attacker.example' }, status: 403 },
    { name: 'an opaque origin', headers: { ...inSession, Origin: 'null' }, status: 403 },
    { name: 'a foreign host', headers: { ...inSession, Host: 'attacker.example:80' }, status: 403 },
    { name: 'an unknown protocol version', headers: { ...inSession, 'MCP-Protocol-Version': '1999-01-01' }, status: 400 },
    { name: 'a page of this machine', headers: { ...inSession, Origin: 'http://localhost:5173' }, status: 200 },
    { name: 'a known protocol version', headers: { ...inSession, 'MCP-Protocol-Version': '2025-06-18' }, status: 200 },
  ];
  for (const { name, headers, status } of cases) {
    const answer = await send(server.url, { headers, body: message(7, 'ping') });
    assert.equal(answer.status, status, `${name}: ${answer.body}`);
    if (status === 200) {
      assert.match(answer.headers['content-type'], /^application\/json/, name);
      assert.deepEqual(JSON.parse(answer.body), { jsonrpc: '2.0', id: 7, result: {} }, name);
    } else {
      assert.equal(JSON.parse(answer.body).error.code, -32600, name);
    }
  }

  // Bodies and headers the endpoint does not take.
  const refusals = [
    { name: 'a body over 4 MiB', headers: inSession, body: ' '.repeat(5 << 20) + message(9, 'ping'), status: 413 },
    { name: 'not JSON by its type', headers: { ...inSession, 'Content-Type': 'text/plain' }, body: message(9, 'ping'), status: 415 },
    { name: 'no event streams accepted', headers: { ...inSession, Accept: 'application/json' }, body: message(9, 'ping'), status: 406 },
    { name: 'not JSON', headers: inSession, body: '{"jsonrpc":', status: 400, code: -32700 },
  ];
  for (const { name, headers, body, status, code } of refusals) {
    const answer = await send(server.url, { headers, body });
    assert.equal(answer.status, status, `${name}: ${answer.body}`);
    if (code !== undefined) assert.equal(JSON.parse(answer.body).error.code, code, name);
  }

  // A notification is taken with 202; GET offers no stream.
  const noted = await send(server.url, { headers: inSession, body: JSON.stringify({ jsonrpc: '2.0', method: 'notifications/initialized' }) });
  assert.equal(noted.status, 202);
  const get = await send(server.url, { method: 'GET', headers: { ...inSession, Accept: 'text/event-stream' } });
  assert.equal(get.status, 405);

  // DELETE ends the session: its id is unknown from then on.
  await transport.terminateSession();
  const ended = await send(server.url, { headers: inSession, body: message(8, 'ping') });
  assert.equal(ended.status, 404);
  const again = await send(server.url, { method: 'DELETE', headers: inSession });
  assert.equal(again.status, 404);
  assert.deepEqual(errors, []);

  server.child.kill('SIGTERM');
  const { code } = await within(30000, 'the end after SIGTERM', server.exited);
  assert.equal(code, 143);
});

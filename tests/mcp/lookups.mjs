// `ravik mcp` through the official TypeScript client: the handshake, the
// tool list (every schema a valid JSON Schema), the lookups, and bad
// arguments answered as tool errors in the command's words.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import Ajv from 'ajv';
import { LATEST_PROTOCOL_VERSION } from '@modelcontextprotocol/sdk/types.js';
import { connectClient, runTest, serverEnvironment, sourceDir, tempDir } from './support.mjs';

await runTest(async () => {
  const { client, errors } = await connectClient({ env: serverEnvironment(), runsDir: tempDir() });
  assert.equal(LATEST_PROTOCOL_VERSION, '2025-11-25');
  assert.equal(client.getServerVersion().name, 'ravik');

  const { tools } = await client.listTools();
  const names = tools.map(tool => tool.name);
  for (const name of ['seller_sprite_scenarios', 'seller_sprite_scenario_payload', 'rufus_questions',
    'seller_sprite_login_status', 'seller_sprite_collect', 'seller_sprite_frequency',
    'seller_sprite_keyword_mining', 'seller_sprite_keyword_reverse', 'seller_sprite_archive',
    'seller_sprite_doctor', 'seller_sprite_export', 'seller_sprite_batch', 'seller_sprite_batch_resume']) {
    assert.ok(names.includes(name), name);
  }
  const ajv = new Ajv({ strict: true, allowUnionTypes: true });
  for (const tool of tools) {
    for (const key of ['inputSchema', 'outputSchema']) {
      const schema = tool[key];
      if (!schema) continue;
      assert.equal(schema.type, 'object', `${tool.name} ${key}`);
      assert.doesNotThrow(() => ajv.compile(schema), `${tool.name} ${key}`);
      for (const required of schema.required ?? []) {
        assert.ok(required in schema.properties, `${tool.name} ${key} requires ${required}`);
      }
    }
    assert.ok(tool.title && tool.description, tool.name);
    const lookup = ['seller_sprite_scenarios', 'seller_sprite_scenario_payload', 'rufus_questions'].includes(tool.name);
    const browser = !lookup && tool.name !== 'seller_sprite_export';
    assert.equal(tool.annotations.openWorldHint, browser, tool.name);
    assert.equal(tool.annotations.readOnlyHint, lookup, tool.name);
  }

  const scenarios = await client.callTool({ name: 'seller_sprite_scenarios', arguments: {} });
  assert.equal(scenarios.isError, false);
  const miner = scenarios.structuredContent.scenarios.find(s => s.scenario_id === 'keyword-miner');
  assert.deepEqual(miner.required_params, ['keyword']);

  const payload = await client.callTool({
    name: 'seller_sprite_scenario_payload',
    arguments: { scenario_id: 'keyword-miner', params: { keyword: 'yoga mat' }, site: 'JP', page_size: 20 },
  });
  assert.equal(payload.isError, false, JSON.stringify(payload.content));
  assert.equal(payload.structuredContent.scenario_id, 'keyword-miner');
  assert.equal(payload.structuredContent.endpoint, miner.endpoint);
  assert.equal(payload.structuredContent.payload.market, 'JP');
  assert.equal(payload.structuredContent.payload.size, 20);
  const missing = await client.callTool({
    name: 'seller_sprite_scenario_payload', arguments: { scenario_id: 'keyword-miner' } });
  assert.equal(missing.isError, true);
  assert.match(missing.content[0].text, /缺少参数：keyword/);

  const questions = await client.callTool({
    name: 'rufus_questions', arguments: { skills_dir: join(sourceDir, 'examples', 'skills') } });
  assert.equal(questions.isError, false, JSON.stringify(questions.content));
  assert.ok(questions.structuredContent.question_count > 0);

  const badCalls = [
    { name: 'seller_sprite_collect', arguments: {}, says: '缺少参数 keyword' },
    { name: 'seller_sprite_collect', arguments: { keyword: 'yoga mat', site: 'mars' }, says: '参数 site' },
    { name: 'seller_sprite_collect', arguments: { keyword: 'x', password: 'secret' }, says: '未知参数 password' },
    { name: 'seller_sprite_keyword_reverse', arguments: { asin: 'B0' }, says: '参数 asin' },
    { name: 'seller_sprite_archive', arguments: { url: 'ftp://example.com' }, says: '参数 url' },
    { name: 'seller_sprite_collect', arguments: { keyword: 'x', trend_limit: 1.5 }, says: '参数 trend_limit' },
    { name: 'seller_sprite_scenario_payload', arguments: { scenario_id: 'nope' }, says: '未知卖家精灵场景' },
    { name: 'rufus_questions', arguments: { skills_dir: '/nonexistent' }, says: '' },
    { name: 'seller_sprite_export', arguments: { run_dir: sourceDir }, says: '不是本服务器做过的运行目录' },
    { name: 'seller_sprite_batch', arguments: { keywords: ['a'], asins: ['B0C1234567'] }, says: 'keywords 或 asins 之一' },
    { name: 'seller_sprite_batch', arguments: { keywords: ['a', '\n'] }, says: '参数 keywords\\[1\\]' },
    { name: 'seller_sprite_batch_resume', arguments: { run_dir: sourceDir }, says: '不是本服务器做过的运行目录' },
  ];
  for (const call of badCalls) {
    const answer = await client.callTool(call);
    assert.equal(answer.isError, true, call.name);
    assert.match(answer.content[0].text, new RegExp(call.says), JSON.stringify(answer.content));
  }

  // An unknown tool is a protocol error.
  await assert.rejects(client.callTool({ name: 'no_such_tool', arguments: {} }), /-32602/);
  // A file outside the server's runs is never served.
  await assert.rejects(client.readResource({ uri: 'file:///etc/passwd' }), /-32002/);
  assert.deepEqual((await client.listResources()).resources, []);
  assert.deepEqual(errors, []);
});

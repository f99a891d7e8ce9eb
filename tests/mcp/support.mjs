// Shared pieces of the MCP server's tests: the built command, temporary
// folders, the stand-in site, the official client connected to `ravik mcp`,
// raw access to its standard input and output, and the processes it
// leaves behind. Every process started here is ended and waited for.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const buildDir = process.env.RAVIK_BUILD_DIR;
assert.ok(buildDir, 'RAVIK_BUILD_DIR names the build tree');
export const ravik = join(buildDir, 'cli', 'ravik');
export const standin = join(buildDir, 'standin', 'ravik-standin');
export const sourceDir = new URL('../../', import.meta.url).pathname;

const cleanups = [];
// Runs `body`, then every cleanup registered meanwhile (last first), and
// ends the test's process with its status.
export async function runTest(body) {
  let status = 0;
  try {
    await body();
    console.error('ok');
  } catch (error) {
    console.error(error);
    status = 1;
  }
  while (cleanups.length > 0) {
    try {
      await cleanups.pop()();
    } catch (error) {
      console.error('cleanup:', error);
      status = 1;
    }
  }
  process.exit(status);
}

export function tempDir() {
  const dir = mkdtempSync(join(tmpdir(), 'ravik-mcp-test-'));
  cleanups.push(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// Resolves with `promise`, or rejects after `ms` saying `what` did not come.
export function within(ms, what, promise) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: nothing after ${ms} ms`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// Ends `child` with SIGTERM (SIGKILL when it does not end in 10 s) and
// waits for it, unless it ended already.
async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise(resolve => child.once('exit', resolve));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
  await ended;
  clearTimeout(timer);
}

// The stand-in site on a free loopback port, with its command's `flags`
// (--captcha-at-login): its origin.
export async function startStandin(flags = []) {
  const child = spawn(standin, ['--port', '0', ...flags], { stdio: ['ignore', 'pipe', 'inherit'] });
  cleanups.push(() => stop(child));
  const lines = createInterface({ input: child.stdout });
  const origin = await within(30000, 'the stand-in origin', new Promise((resolve, reject) => {
    lines.once('line', resolve);
    child.once('exit', code => reject(new Error(`the stand-in ended (${code})`)));
  }));
  return origin.trim();
}

// The server's environment: nothing of the developer's configuration, the
// stand-in's site and demo account when given.
export function serverEnvironment({ origin } = {}) {
  const env = {
    PATH: process.env.PATH,
    HOME: tempDir(),
    TMPDIR: process.env.TMPDIR ?? tmpdir(),
    RAVIK_CONFIG_DIR: join(tempDir(), 'config'),
    RAVIK_NO_UPDATE_CHECK: '1',
  };
  if (origin) {
    env.RAVIK_SELLERSPRITE_ORIGIN = origin;
    env.RAVIK_SELLERSPRITE_USERNAME = 'demo@ravik.test';
    env.RAVIK_SELLERSPRITE_PASSWORD = 'ravik-demo';
  }
  return env;
}

// The official client connected to `ravik mcp --runs-dir <runsDir>`.
export async function connectClient({ env, runsDir }) {
  const transport = new StdioClientTransport({
    command: ravik,
    args: ['mcp', '--runs-dir', runsDir],
    env,
    stderr: 'inherit',
  });
  const client = new Client({ name: 'ravik-test', version: '1.0.0' });
  const errors = [];
  client.onerror = error => errors.push(error);
  await within(30000, 'initialize', client.connect(transport));
  const pid = transport.pid;
  cleanups.push(async () => {
    await client.close();
    if (pid !== null) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // ended already
      }
    }
  });
  return { client, transport, pid, errors };
}

// `ravik mcp --http <address>`: its endpoint's URL (the first line it
// writes on standard error), the process and its exit.
export async function startHttpServer({ env, runsDir, address = '127.0.0.1:0' }) {
  const child = spawn(ravik, ['mcp', '--http', address, '--runs-dir', runsDir], { env, stdio: ['ignore', 'inherit', 'pipe'] });
  cleanups.push(() => stop(child));
  const exited = new Promise(resolve => child.once('exit', (code, signal) => resolve({ code, signal })));
  const lines = createInterface({ input: child.stderr });
  const stderrLines = [];
  const url = await within(30000, 'the server address', new Promise((resolve, reject) => {
    lines.on('line', line => {
      stderrLines.push(line);
      process.stderr.write(line + '\n');
      const found = line.match(/^MCP 服务地址：(http:\/\/\S+)$/);
      if (found) resolve(found[1]);
    });
    child.once('exit', code => reject(new Error(`the server ended (${code}): ${stderrLines.join('\n')}`)));
  }));
  return { url, child, exited, stderrLines };
}

// The official client connected to the HTTP endpoint `url`, sending
// `headers` with every request, and declaring `capabilities`.
export async function connectHttpClient(url, { headers = {}, capabilities = {} } = {}) {
  const transport = new StreamableHTTPClientTransport(new URL(url), { requestInit: { headers } });
  const client = new Client({ name: 'ravik-test', version: '1.0.0' }, { capabilities });
  const errors = [];
  client.onerror = error => errors.push(error);
  await within(30000, 'initialize', client.connect(transport));
  cleanups.push(() => client.close());
  return { client, transport, errors };
}

// `ravik mcp` with its standard input and output in the test's hands: send
// lines, read the messages it answers one at a time, await its exit.
export function startRawServer({ env, runsDir }) {
  const child = spawn(ravik, ['mcp', '--runs-dir', runsDir], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  cleanups.push(() => stop(child));
  const queued = [];
  const waiting = [];
  const stdoutLines = [];
  createInterface({ input: child.stdout }).on('line', line => {
    stdoutLines.push(line);
    const message = JSON.parse(line);  // anything but JSON on standard output fails the test here
    const next = waiting.shift();
    if (next) next(message);
    else queued.push(message);
  });
  const exited = new Promise(resolve => child.once('exit', (code, signal) => resolve({ code, signal })));
  return {
    child,
    stdoutLines,
    exited,
    send(text) {
      child.stdin.write(text + '\n');
    },
    request(id, method, params = {}) {
      child.stdin.write(JSON.stringify({ jsonrpc: '2.0', id, method, params }) + '\n');
    },
    // The next message the server sends.
    next(ms = 30000) {
      if (queued.length > 0) return Promise.resolve(queued.shift());
      return within(ms, 'a message from the server', new Promise(resolve => waiting.push(resolve)));
    },
    endInput() {
      child.stdin.end();
    },
  };
}

// The live processes descended from `pid` (zombies included: a child not
// waited for is left behind too).
export function descendants(pid) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(entry), Number(fields[1]));
    } catch {
      // ended meanwhile
    }
  }
  const found = [];
  const frontier = [pid];
  while (frontier.length > 0) {
    const parent = frontier.pop();
    for (const [child, ppid] of parents) {
      if (ppid === parent) {
        found.push(child);
        frontier.push(child);
      }
    }
  }
  return found;
}

// Waits (at most `ms`) until `pid` has no descendants left.
export async function noDescendantsWithin(ms, pid) {
  const deadline = Date.now() + ms;
  for (;;) {
    const left = descendants(pid);
    if (left.length === 0) return;
    if (Date.now() > deadline) throw new Error(`processes left under ${pid}: ${left.join(', ')}`);
    await new Promise(resolve => setTimeout(resolve, 100));
  }
}

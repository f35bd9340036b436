'use strict';

// The installed helper through the client installed from its npm package, as a host uses them:
// start() with no executable and no WISTREL_BIN must run the helper the package put on PATH.
// Runs inside a headless desktop (tests/install/run brings it up) with FIXTURE_APP and XDRIVE,
// the fixture application and the input driver of tests/desktop.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');

const { start } = require('wistrel-client');

const clientPackage = path.join(path.dirname(require.resolve('wistrel-client')), 'package.json');
const DEADLINE_MS = 15000;

// A program that answers each command line with one JSON line (the fixture app, the input driver).
class LineTool {
  constructor(file, args) {
    this.child = spawn(file, args, { stdio: ['pipe', 'pipe', 'inherit'] });
    this.waiting = [];
    readline
      .createInterface({ input: this.child.stdout })
      .on('line', (line) => this.waiting.shift()?.(JSON.parse(line)));
    this.exited = new Promise((resolve) => this.child.on('close', resolve));
  }

  async send(command) {
    const answer = new Promise((resolve) => this.waiting.push(resolve));
    this.child.stdin.write(`${command}\n`);
    const result = await answer;
    if (!result.ok) throw new Error(`${command}: ${result.error}`);
    return result;
  }

  async end() {
    this.child.stdin.end();
    await this.exited;
  }
}

// Runs `check` until it stops throwing; throws its last error after the deadline.
async function eventually(check) {
  const end = Date.now() + DEADLINE_MS;
  for (;;) {
    try {
      return await check();
    } catch (err) {
      if (Date.now() > end) throw err;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
}

function nextEvent(client, name) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no ${name} event`)), DEADLINE_MS);
    client.once(name, (event) => {
      clearTimeout(timer);
      resolve(event);
    });
  });
}

describe('the installed helper', () => {
  let app;
  let input;
  let client;

  before(async () => {
    assert.equal(process.env.WISTREL_BIN, undefined);
    app = new LineTool(process.env.FIXTURE_APP, ['--title', 'Install test']);
    input = new LineTool(process.env.XDRIVE, []);
    await app.send('activate');
    await eventually(async () => assert.equal((await app.send('state')).active, true));
    client = await start();
  });

  after(async () => {
    await client?.close();
    await app?.end();
    await input?.end();
  });

  it('is the package\'s, of the client\'s version', () => {
    assert.equal(fs.readlinkSync(`/proc/${client.pid}/exe`), '/usr/bin/wistrel');
    assert.equal(client.version, JSON.parse(fs.readFileSync(clientPackage, 'utf8')).version);
  });

  it('reads the focused entry', async () => {
    await app.send('focus entry');
    await app.send('set entry hello world');
    await app.send('select entry 6 11');
    const { pid } = await app.send('state');
    const focused = await eventually(async () => {
      const answer = await client.getFocused();
      assert.equal(answer.pid, pid);
      return answer;
    });
    assert.equal(focused.value, 'hello world');
    assert.equal(focused.selectedText, 'world');
  });

  it('reports a selection made with the keyboard, and copies it', async () => {
    await app.send('focus view');
    await app.send('set view alpha beta gamma');
    await app.send('select view 0 0');
    await client.watchSelection({ ownerPid: process.pid });
    try {
      const selection = nextEvent(client, 'selection');
      await input.send('key shift+End');
      const event = await selection;
      assert.equal(event.text, 'alpha beta gamma');
      assert.deepEqual(await client.copySelection(), { text: 'alpha beta gamma' });
    } finally {
      await client.stopSelection();
    }
  });
});

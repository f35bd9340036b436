'use strict';

// The client against the real helper on a headless desktop, with a real application and real
// input. Runs only inside a running desktop (DISPLAY, e.g. under
// `tests/desktop/desktop-session run DIR -- node --test client/tests/desktop.test.js`) and with
//   WISTREL_DESKTOP_BIN  a wistrel built with a desktop backend
//   FIXTURE_APP, XDRIVE  the fixture application and the input driver of tests/desktop
// CTest runs it that way as client.desktop when the executable is built with a desktop backend.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');

const { start } = require('..');
const { LineSplitter } = require('../lib/lines');
const { nextEvent, eventually } = require('./support');

const needed = ['DISPLAY', 'WISTREL_DESKTOP_BIN', 'FIXTURE_APP', 'XDRIVE'];
const missing = needed.filter((name) => !process.env[name]);
const skip = missing.length
  ? `needs a running headless desktop and the real helper: ${missing.join(', ')} not set`
  : false;

// A child that answers each command line with one JSON line (the fixture app, the input driver).
class LineTool {
  constructor(file, args) {
    this.child = spawn(file, args, { stdio: ['pipe', 'pipe', 'inherit'] });
    this.waiting = [];
    const lines = new LineSplitter();
    this.child.stdout.on('data', (chunk) =>
      lines.push(chunk, (line) => this.waiting.shift()?.resolve(JSON.parse(line))),
    );
    this.exited = new Promise((resolve) => this.child.on('close', resolve));
  }

  async send(command) {
    const answer = new Promise((resolve, reject) => this.waiting.push({ resolve, reject }));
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

describe('the real helper on a desktop', { skip }, () => {
  let app;
  let input;
  let client;

  before(async () => {
    app = new LineTool(process.env.FIXTURE_APP, ['--title', 'Client test']);
    input = new LineTool(process.env.XDRIVE, []);
    await app.send('activate');
    await eventually(async () => assert.equal((await app.send('state')).active, true));
    client = await start({ executable: process.env.WISTREL_DESKTOP_BIN });
  });

  after(async () => {
    await client?.close();
    await app?.end();
    await input?.end();
  });

  it('reads and writes the focused entry, counting UTF-16 units', async () => {
    await app.send('focus entry');
    await app.send('set entry hello world');
    await app.send('select entry 6 11');
    const { pid } = await app.send('state');
    // The application shows in the accessibility tree a little after its window.
    const focused = await eventually(async () => {
      const answer = await client.getFocused();
      assert.equal(answer.pid, pid);
      return answer;
    });
    assert.equal(focused.value, 'hello world');
    assert.equal(focused.selectedText, 'world');
    assert.deepEqual([focused.selStart, focused.selLength], [6, 5]);

    assert.deepEqual(await client.setValue('héllo 😀 there'), { method: 'ax-set-value' });
    // The emoji takes two units: "there" starts at 9.
    assert.deepEqual(await client.replaceRange(9, 5, 'here'), { method: 'ax-replace-selected' });
    assert.equal((await app.send('state')).widgets.entry.text, 'héllo 😀 here');
  });

  it('reports the focused field and its changes', async () => {
    await app.send('focus view');
    await app.send('set view alpha beta gamma');
    await app.send('select view 0 0');
    const focused = nextEvent(client, 'focused');
    await client.watchFocused({ intervalMs: 50 });
    const first = await focused;
    assert.equal(first.valueLen, 16);
    assert.equal(first.hasSelection, false);

    const changed = nextEvent(client, 'focused');
    await app.send('set view alpha');
    assert.equal((await changed).valueLen, 5);
    await client.stopWatch();
  });

  it(
    'reports a keyboard selection and copies it',
    async () => {
      await app.send('focus view');
      await app.send('set view alpha beta gamma');
      await app.send('select view 0 0');
      await client.watchSelection({ ownerPid: process.pid });
      try {
        const selection = nextEvent(client, 'selection');
        await input.send('key shift+End');
        const event = await selection;
        assert.equal(event.text, 'alpha beta gamma');
        assert.equal(event.gesture, 'select');
        assert.equal(event.editable, true);
        assert.deepEqual(await client.copySelection(), { text: 'alpha beta gamma' });
      } finally {
        await client.stopSelection();
      }
    },
  );
});

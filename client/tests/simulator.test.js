'use strict';

// Every command and event through the client, against the helper serving a simulated desktop
// on real time (wistrel-sim --serve), with the user's hand on its control channel.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { start, CommandError } = require('..');
const { simulated, nextEvent, record, eventually } = require('./support');

const NOTES = 'Meet at noon by the river.';
const CLIPBOARD = "the user's own clipboard";

async function editor(t) {
  const client = await start(simulated('editor-desktop.json'));
  t.after(() => client.close());
  return client;
}

// Rejects with the helper's error `text`.
function failsWith(text) {
  return (err) => {
    assert.ok(err instanceof CommandError, `expected a CommandError, got ${err}`);
    assert.equal(err.helperError, text);
    return true;
  };
}

describe('serving a simulated desktop', () => {
  it('starts, answers and ends like the helper', async () => {
    const client = await start(simulated('editor-desktop.json'));
    const exits = record(client, 'exit');
    assert.deepEqual(await client.checkPermission(), { trusted: true });
    assert.deepEqual(await client.close(), { code: 0, signal: null });
    assert.deepEqual(exits, [{ code: 0, signal: null, expected: true }]);
  });

  it('refuses a desktop file it cannot load, before the ready line', async (t) => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'wistrel-client-'));
    t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
    const bad = path.join(dir, 'bad.json');
    fs.writeFileSync(bad, '{"trusted": "yes"}');
    await assert.rejects(start({ ...simulated('editor-desktop.json'), desktop: bad }), {
      code: 'WISTREL_START_FAILED',
      message: /exited before it was ready \(code 2\): .*desktop\.trusted: expected true or false/,
    });
  });

  it('rejects a control request that does not follow the format', async (t) => {
    const client = await editor(t);
    await assert.rejects(client.simulator.user({ wave: [1, 2] }), {
      code: 'WISTREL_SIMULATOR',
      message: 'user: unknown key "wave"',
    });
    await assert.rejects(client.simulator.check({ pasteboard: 'something else' }), {
      code: 'WISTREL_SIMULATOR',
    });
    await client.simulator.check({ pasteboard: CLIPBOARD });
  });
});

describe('permission commands', () => {
  it('report the trust, and request-permission asks for it', async (t) => {
    const client = await editor(t);
    await client.simulator.change({ trusted: false });
    assert.deepEqual(await client.checkPermission(), { trusted: false });
    await assert.rejects(client.watchFocused(), failsWith('no-permission'));
    await assert.rejects(client.watchSelection(), failsWith('no-permission'));
    await assert.rejects(client.getFocused(), failsWith('no-focused-element'));
    // The answer is the trust at the time of asking; this desktop's user grants it right after.
    assert.deepEqual(await client.requestPermission(), { trusted: false });
    assert.deepEqual(await client.checkPermission(), { trusted: true });
    assert.deepEqual(await client.watchFocused(), { intervalMs: 120 });
  });

  it('say what the desktop does not allow, and the commands that need it refuse', async (t) => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'wistrel-client-'));
    t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
    const fixture = path.join(__dirname, 'fixtures', 'editor-desktop.json');
    const desktop = JSON.parse(fs.readFileSync(fixture, 'utf8'));
    desktop.limits = ['keys', 'selection-watch'];
    const limited = path.join(dir, 'limited.json');
    fs.writeFileSync(limited, JSON.stringify(desktop));
    const client = await start({ ...simulated('editor-desktop.json'), desktop: limited });
    t.after(() => client.close());
    const answer = { trusted: true, limits: ['keys', 'selection-watch'] };
    assert.deepEqual(await client.checkPermission(), answer);
    assert.deepEqual(await client.requestPermission(), answer);
    await assert.rejects(client.pasteFallback('never pasted'), failsWith('keys-unavailable'));
    await assert.rejects(client.copySelection(), failsWith('keys-unavailable'));
    await client.simulator.check({ pasteboard: CLIPBOARD, keys: [] });
  });
});

describe('focused-field commands', () => {
  it('read the focused field and write its value and ranges in UTF-16 units', async (t) => {
    const client = await editor(t);
    assert.deepEqual(await client.getFocused(), {
      bundleId: 'com.example.editor',
      appName: 'Editor',
      pid: 4242,
      role: 'AXTextArea',
      value: NOTES,
      selectedText: '',
      selStart: 26,
      selLength: 0,
    });
    assert.deepEqual(await client.setValue('😀 ok'), { method: 'ax-set-value' });
    // The emoji is two code units: "ok" starts at 3.
    assert.deepEqual(await client.replaceRange(3, 2, 'fine'), { method: 'ax-replace-selected' });
    const focused = await client.getFocused();
    assert.equal(focused.value, '😀 fine');
    assert.deepEqual([focused.selStart, focused.selLength], [7, 0]);
  });

  it('reject with the helper text and the platform code', async (t) => {
    const client = await editor(t);
    const error = await client.replaceRange(-1, 2, 'x').catch((err) => err);
    assert.ok(error instanceof CommandError);
    assert.equal(error.helperError, 'set-range-failed:-25201');
    assert.equal(error.reason, 'set-range-failed');
    assert.equal(error.platformCode, -25201);

    await client.simulator.change({
      set: { app: 4242, attribute: 'AXFocusedUIElement', value: { element: 'label' } },
    });
    // A read-only label: refused before any write, with no platform code.
    await assert.rejects(client.setValue('x'), (err) => {
      assert.equal(err.helperError, 'not-editable');
      assert.equal(err.reason, 'not-editable');
      assert.equal(err.platformCode, undefined);
      return true;
    });
    await client.simulator.change({ frontmost: null });
    await assert.rejects(client.getFocused(), failsWith('no-focused-element'));
    await assert.rejects(client.setValue('x'), failsWith('no-focused-element'));
    await assert.rejects(client.replaceRange(0, 0, 'x'), failsWith('no-focused-element'));
    await assert.rejects(client.request('get-everything'), failsWith('unknown-cmd:get-everything'));
  });

  it('never send the contents of a secure field', async (t) => {
    const client = await editor(t);
    await client.simulator.change({ frontmost: 5151 });
    assert.deepEqual(await client.getFocused(), {
      bundleId: 'com.example.vault',
      appName: 'Vault',
      pid: 5151,
      role: 'AXTextField',
      selStart: 7,
      selLength: 0,
    });
  });

  it('paste through the clipboard and give the clipboard back', async (t) => {
    const client = await editor(t);
    assert.deepEqual(await client.pasteFallback(' Bring bread.'), { method: 'paste' });
    // The editor inserts the pasted text at its caret; the user's clipboard comes back after.
    await eventually(() => client.simulator.check({ value: { notes: `${NOTES} Bring bread.` } }));
    await eventually(() => client.simulator.check({ pasteboard: CLIPBOARD }));
  });
});

describe('focus watch', () => {
  it('reports the focused field, its changes and the loss of focus', async (t) => {
    const client = await editor(t);
    const first = nextEvent(client, 'focused');
    assert.deepEqual(await client.watchFocused({ intervalMs: 10 }), { intervalMs: 50 });
    assert.deepEqual(await first, {
      event: 'focused',
      bundleId: 'com.example.editor',
      role: 'AXTextArea',
      x: 120,
      y: 140,
      w: 760,
      h: 540,
      valueLen: 26,
      hasSelection: false,
      selX: 0,
      selY: 0,
      selW: 0,
      selH: 0,
    });
    await assert.rejects(client.watchFocused(), failsWith('already-watching'));

    const selected = nextEvent(client, 'focused');
    await client.simulator.change({
      set: { element: 'notes', attribute: 'AXSelectedTextRange', value: { range: [8, 4] } },
    });
    const withSelection = await selected;
    assert.deepEqual(
      [withSelection.hasSelection, withSelection.selX, withSelection.selY],
      [true, 184, 140],
    );
    assert.deepEqual([withSelection.selW, withSelection.selH], [32, 18]);

    const lost = nextEvent(client, 'focus-lost');
    await client.simulator.change({ frontmost: null });
    assert.deepEqual(await lost, { event: 'focus-lost' });
    assert.equal(await client.stopWatch(), undefined);
  });
});

describe('selection watch and actions', () => {
  it('report mouse and keyboard selections, copy and replace them', async (t) => {
    const client = await editor(t);
    const events = client.events({ types: ['selection', 'selection-cleared'] });
    assert.deepEqual(await client.watchSelection({ ownerPid: process.pid }), { watching: true });

    // The user drags over "noon".
    await client.simulator.change({
      set: { element: 'notes', attribute: 'AXSelectedTextRange', value: { range: [8, 4] } },
    });
    await client.simulator.drag([184, 150], [216, 150]);
    assert.deepEqual((await events.next()).value, { event: 'selection-cleared', x: 184, y: 150 });
    assert.deepEqual((await events.next()).value, {
      event: 'selection',
      mx: 216,
      my: 150,
      text: 'noon',
      x: 184,
      y: 140,
      w: 32,
      h: 18,
      pid: 4242,
      bundleId: 'com.example.editor',
      appName: 'Editor',
      windowTitle: 'Notes',
      editable: true,
      context: NOTES,
      canCopy: true,
      gesture: 'select',
      area: { x: 184, y: 150, w: 32, h: 1 },
    });

    assert.deepEqual(await client.copySelection(), { text: 'noon' });
    await client.simulator.check({ pasteboard: CLIPBOARD });

    assert.deepEqual(await client.replaceSelection('NOON', 4242), {
      method: 'ax-replace-selected',
    });
    await client.simulator.check({ value: { notes: 'Meet at NOON by the river.' } });
    // That selection is used up: the next replacement pastes.
    assert.deepEqual(await client.replaceSelection('!', 4242), { method: 'paste' });
    await eventually(() =>
      client.simulator.check({ value: { notes: 'Meet at NOON! by the river.' } }),
    );
    await assert.rejects(client.replaceSelection('x', 999), failsWith('app-not-running'));

    // The keyboard: Shift+Right released over a selection of "Meet".
    await client.simulator.change({
      set: { element: 'notes', attribute: 'AXSelectedTextRange', value: { range: [0, 4] } },
    });
    await client.simulator.key(null, { flags: ['shift'] });
    const keyboard = (await events.next()).value;
    assert.equal(keyboard.text, 'Meet');
    assert.equal(keyboard.gesture, 'select');
    assert.deepEqual(keyboard.area, { x: 100, y: 100, w: 800, h: 600 });

    await client.simulator.user({ scroll: [300, 310] });
    assert.deepEqual((await events.next()).value, { event: 'selection-cleared', x: 300, y: 310 });

    assert.equal(await client.stopSelection(), undefined);
    // A stopped watch writes nothing for a press: had it written a selection-cleared, that line
    // would precede this answer on the helper's output.
    const cleared = record(client, 'selection-cleared');
    await client.simulator.user({ mouseDown: [200, 200] });
    await client.checkPermission();
    assert.deepEqual(cleared, []);
  });

  it('reports a selection it cannot read as empty text, for the copy command', async (t) => {
    const client = await editor(t);
    await client.watchSelection();
    const selection = nextEvent(client, 'selection');
    await client.simulator.click([500, 400], { clicks: 2 });
    const event = await selection;
    assert.deepEqual(
      {
        text: event.text,
        editable: event.editable,
        context: event.context,
        canCopy: event.canCopy,
      },
      { text: '', editable: false, context: '', canCopy: false },
    );
    assert.deepEqual([event.x, event.y, event.w, event.h], [500, 400, 1, 1]);
    // The editor's copy command copies nothing without a selection: the copy answers "".
    assert.deepEqual(await client.copySelection(), { text: '' });
  });
});

describe('the example host', () => {
  it('prints the selections a simulated user makes', async () => {
    const { execFile } = require('node:child_process');
    const { defaultSimulator } = require('..');
    const repo = path.join(__dirname, '..', '..');
    const script = path.join(repo, 'examples', 'watch-selections.js');
    const desktop = path.join(repo, 'examples', 'demo.json');
    const stdout = await new Promise((resolve, reject) => {
      execFile(
        process.execPath,
        [script, '--desktop', desktop, '--demo'],
        { env: { ...process.env, WISTREL_SIM: defaultSimulator() }, timeout: 30000 },
        (err, out, errOut) => (err ? reject(new Error(`${err.message}\n${errOut}`)) : resolve(out)),
      );
    });
    assert.deepEqual(stdout.split('\n'), [
      'Watching selections; Control+C ends.',
      'selection in Editor (com.example.editor, pid 4242), window "Notes" at 184,140 32x18 [select, editable]',
      '  "noon"',
      'selection in Editor (com.example.editor, pid 4242), window "Notes" at 120,140 32x18 [select, editable]',
      '  "Meet"',
      '',
    ]);
  });
});

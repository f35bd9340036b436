'use strict';

// The client against a fake helper that crashes, stalls, answers late or writes huge lines.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const {
  start,
  WistrelClient,
  CommandError,
  WistrelError,
  defaultExecutable,
  defaultSimulator,
} = require('..');
const { fake, nextEvent, record } = require('./support');

// Starts a client and closes it when the test ends.
async function started(t, options) {
  const client = await start(options);
  t.after(() => client.close());
  return client;
}

describe('starting', () => {
  it('resolves once the ready line arrives and ends cleanly at close', async () => {
    const client = await start(fake());
    assert.equal(client.running, true);
    assert.equal(typeof client.pid, 'number');
    const exits = record(client, 'exit');
    assert.deepEqual(await client.close(), { code: 0, signal: null });
    assert.deepEqual(exits, [{ code: 0, signal: null, expected: true }]);
    assert.equal(client.running, false);
    await assert.rejects(client.checkPermission(), { code: 'WISTREL_NOT_RUNNING' });
  });

  const failures = [
    {
      name: 'a missing executable',
      options: { executable: '/nonexistent/wistrel' },
      message: /cannot start \/nonexistent\/wistrel: .*ENOENT/,
    },
    {
      name: 'an executable that exits before it is ready',
      options: fake('--say', 'no desktop here', '--exit-before-ready', '7'),
      message: /exited before it was ready \(code 7\): no desktop here/,
    },
    {
      name: 'an executable that never says it is ready',
      options: { ...fake('--never-ready'), startTimeoutMs: 300 },
      message: /did not say it was ready within 300 ms/,
    },
  ];
  for (const { name, options, message } of failures) {
    it(`rejects with a clear error for ${name}`, async () => {
      await assert.rejects(start(options), (err) => {
        assert.ok(err instanceof WistrelError);
        assert.equal(err.code, 'WISTREL_START_FAILED');
        assert.match(err.message, message);
        return true;
      });
    });
  }

  it('fails the requests made while starting when the start fails', async () => {
    const client = new WistrelClient(fake('--exit-before-ready', '1'));
    const starting = client.start();
    const asked = client.getFocused();
    await assert.rejects(starting, { code: 'WISTREL_START_FAILED' });
    await assert.rejects(asked, { code: 'WISTREL_NOT_RUNNING' });
    assert.equal(client.pendingRequests, 0);
  });

  it('checks its arguments before anything is sent', async (t) => {
    const client = await started(t, fake());
    await assert.rejects(client.setValue(5), { code: 'ERR_INVALID_ARG_TYPE' });
    await assert.rejects(client.replaceRange(1.5, 0, ''), { code: 'ERR_INVALID_ARG_TYPE' });
    await assert.rejects(client.replaceSelection('x', '4242'), { code: 'ERR_INVALID_ARG_TYPE' });
    await assert.rejects(client.watchFocused({ intervalMs: 'fast' }), {
      code: 'ERR_INVALID_ARG_TYPE',
    });
    await assert.rejects(client.request('get-focused', { id: 'mine' }), {
      code: 'ERR_INVALID_ARG_TYPE',
    });
    assert.equal(client.pendingRequests, 0);
    assert.throws(() => new WistrelClient({ timeoutMs: -1 }), { code: 'ERR_INVALID_ARG_TYPE' });
  });
});

describe('the version', () => {
  const cases = [
    { line: '{"event":"ready","version":"1.2.3"}', version: '1.2.3' },
    { line: '{"version":"2.0.0","event":"ready","build":"x"}', version: '2.0.0' },
    { line: '{"event":"ready"}', version: undefined }, // a helper that gives none
    { line: '{"event":"ready","version":7}', version: undefined },
  ];
  for (const { line, version } of cases) {
    it(`is ${version} after the ready line ${line}`, async (t) => {
      const client = new WistrelClient(fake('--ready-line', line));
      assert.equal(client.version, undefined);
      await client.start();
      t.after(() => client.close());
      assert.equal(client.version, version);
    });
  }
});

describe('finding the helper', () => {
  // Directories of a PATH: two with the programs, and two with a "wistrel" that is no program.
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'wistrel-path-'));
  const dir = (name, make) => {
    const d = path.join(root, name);
    fs.mkdirSync(d);
    make(d);
    return d;
  };
  const program = (d, name) => fs.writeFileSync(path.join(d, name), '#!/bin/sh\n', { mode: 0o755 });
  const first = dir('first', (d) => ['wistrel', 'wistrel-sim'].forEach((n) => program(d, n)));
  const second = dir('second', (d) => program(d, 'wistrel'));
  const plainFile = dir('plain', (d) => fs.writeFileSync(path.join(d, 'wistrel'), '', { mode: 0o644 }));
  const folder = dir('folder', (d) => fs.mkdirSync(path.join(d, 'wistrel')));
  const relative = path.relative(process.cwd(), first);
  const searchPath = (...dirs) => dirs.join(path.delimiter);
  process.on('exit', () => fs.rmSync(root, { recursive: true, force: true }));

  const cases = [
    {
      name: 'WISTREL_BIN before PATH',
      env: { WISTREL_BIN: '/opt/w/wistrel', PATH: first },
      helper: '/opt/w/wistrel',
      simulator: path.join(first, 'wistrel-sim'),
    },
    {
      name: 'WISTREL_SIM before PATH',
      env: { WISTREL_SIM: '/opt/w/wistrel-sim', PATH: first },
      helper: path.join(first, 'wistrel'),
      simulator: '/opt/w/wistrel-sim',
    },
    {
      name: 'the first executable file on PATH',
      env: { PATH: searchPath(plainFile, folder, second, first) },
      helper: path.join(second, 'wistrel'),
      simulator: path.join(first, 'wistrel-sim'),
    },
    {
      name: 'no relative or empty PATH entry',
      env: { PATH: searchPath(relative, '', second) },
      helper: path.join(second, 'wistrel'),
    },
  ];
  for (const { name, env, helper, simulator } of cases) {
    it(name, () => {
      assert.equal(defaultExecutable(env), helper);
      if (simulator) assert.equal(defaultSimulator(env), simulator);
    });
  }

  it('falls back on the installed package, then on this repository\'s build', () => {
    const env = { PATH: searchPath(plainFile, folder) };
    const build = path.resolve(__dirname, '..', '..', 'build', 'release');
    for (const name of ['wistrel', 'wistrel-sim']) {
      const installed = path.join('/usr/bin', name);
      const expected = fs.existsSync(installed) ? installed : path.join(build, name);
      const found = name === 'wistrel' ? defaultExecutable(env) : defaultSimulator(env);
      assert.equal(found, expected);
    }
  });

  it('runs the executable option whatever the environment names', async (t) => {
    const previous = process.env.WISTREL_BIN;
    process.env.WISTREL_BIN = '/nonexistent/wistrel';
    t.after(() => {
      if (previous === undefined) delete process.env.WISTREL_BIN;
      else process.env.WISTREL_BIN = previous;
    });
    const client = await start(fake());
    t.after(() => client.close());
    assert.equal(client.version, '0.0.0-fake');
  });
});

describe('answers', () => {
  it('matches answers to requests by id and rejects ok false with the helper text', async (t) => {
    const client = await started(t, fake());
    const [permission, focused, written, failed, unknown] = await Promise.allSettled([
      client.checkPermission(),
      client.getFocused(),
      client.setValue('héllo'),
      client.replaceRange(-1, 2, 'x'),
      client.request('no-such-command'),
    ]);
    assert.deepEqual(permission.value, { trusted: true });
    assert.equal(focused.value.value, 'Meet at noon by the river.');
    assert.equal(written.value.length, 5);
    assert.ok(failed.reason instanceof CommandError);
    assert.equal(failed.reason.message, 'replace-range failed: set-range-failed:-25201');
    assert.equal(failed.reason.helperError, 'set-range-failed:-25201');
    assert.equal(failed.reason.reason, 'set-range-failed');
    assert.equal(failed.reason.platformCode, -25201);
    assert.equal(unknown.reason.reason, 'unknown-cmd');
    assert.equal(unknown.reason.detail, 'no-such-command');
    assert.equal(unknown.reason.platformCode, undefined);
    assert.equal(client.pendingRequests, 0);
  });

  it('times a request out without leaking it, and ignores its late answer', async (t) => {
    const client = await started(
      t,
      fake('--hold', 'get-focused', '--release-on', 'check-permission'),
    );
    const diagnostics = record(client, 'diagnostic');
    await assert.rejects(client.getFocused({ timeoutMs: 100 }), {
      code: 'WISTREL_TIMEOUT',
      message: 'get-focused: no answer within 100 ms',
    });
    assert.equal(client.pendingRequests, 0);
    // The held answer now arrives before this one; it settles nothing.
    assert.deepEqual(await client.checkPermission(), { trusted: true });
    assert.equal(diagnostics.length, 1);
    assert.equal(diagnostics[0].stream, 'stdout');
    assert.equal(JSON.parse(diagnostics[0].line).id, '1');
  });

  it('aborts a request through its signal', async (t) => {
    const client = await started(t, fake('--hold', 'get-focused'));
    const controller = new AbortController();
    const asked = client.getFocused({ signal: controller.signal });
    controller.abort();
    await assert.rejects(asked, { name: 'AbortError', code: 'ABORT_ERR' });
    assert.equal(client.pendingRequests, 0);
    await assert.rejects(client.getFocused({ signal: AbortSignal.abort() }), {
      name: 'AbortError',
    });
  });

  it('reads a 16 MiB answer that arrives in many chunks, between two events', async (t) => {
    const length = 16 * 1024 * 1024;
    const client = await started(t, fake('--huge-value', String(length)));
    const events = record(client, 'event');
    const lost = nextEvent(client, 'focus-lost', { deadlineMs: 30000 });
    const answer = await client.getFocused({ timeoutMs: 30000 });
    await lost;
    assert.deepEqual(
      events.map((e) => e.event),
      ['focused', 'focus-lost'],
    );
    assert.equal(answer.value.length, length);
    assert.equal(answer.value, 'aé😀'.repeat(Math.ceil(length / 4)).slice(0, length));
  });

  it('holds requests back while the helper reads nothing, and sends them all later', async (t) => {
    const client = await started(t, { ...fake('--paused', '--log-received'), timeoutMs: 30000 });
    const received = record(client, 'diagnostic');
    const count = 32;
    const texts = Array.from({ length: count }, (_, i) => `${i}:`.padEnd(1024 * 1024, 'x'));
    const answers = texts.map((text) => client.setValue(text));
    // Past the first line the stream refuses more; the rest wait in the client, not in memory
    // behind the stream.
    assert.equal(client.queuedRequests, count - 1);
    // One of the waiting requests gives up before it is ever written.
    const dropped = client.getFocused({ timeoutMs: 1 });
    await assert.rejects(dropped, { code: 'WISTREL_TIMEOUT' });
    assert.equal(client.queuedRequests, count - 1);
    assert.equal(client.pendingRequests, count);

    process.kill(client.pid, 'SIGUSR1'); // the fake starts reading
    const results = await Promise.all(answers);
    results.forEach((result, i) => {
      assert.equal(result.length, texts[i].length);
      assert.equal(result.sha256, crypto.createHash('sha256').update(texts[i]).digest('hex'));
    });
    assert.equal(client.queuedRequests, 0);
    const sent = received
      .filter((d) => d.line.startsWith('received '))
      .map((d) => JSON.parse(d.line.slice('received '.length)).cmd);
    assert.equal(sent.length, count);
    assert.ok(!sent.includes('get-focused'), 'the request that timed out was never written');
  });
});

describe('events', () => {
  const expected = [
    'selection-cleared',
    'selection',
  ];

  it('come as emitter events and through async iterators, in order', async (t) => {
    const client = await started(t, fake());
    const all = client.events();
    const selections = client.events({ types: ['selection'] });
    const emitted = record(client, 'event');
    const cleared = nextEvent(client, 'selection-cleared');
    assert.deepEqual(await client.watchSelection({ ownerPid: 77 }), { watching: true });
    assert.deepEqual(await cleared, { event: 'selection-cleared', x: 184, y: 150 });

    const first = await all.next();
    const second = await all.next();
    assert.deepEqual([first.value.event, second.value.event], expected);
    const selection = await selections.next();
    assert.equal(selection.value.text, 'noon');
    assert.deepEqual(selection.value.area, { x: 184, y: 150, w: 32, h: 1 });
    assert.deepEqual(
      emitted.map((e) => e.event),
      expected,
    );

    // Iteration ends when the client closes.
    const pending = all.next();
    await client.close();
    assert.deepEqual(await pending, { value: undefined, done: true });
    assert.deepEqual(await selections.next(), { value: undefined, done: true });
  });

  it('end an iteration with an AbortError through its signal', async (t) => {
    const client = await started(t, fake());
    const controller = new AbortController();
    const seen = [];
    const watched = client.watchFocused({ intervalMs: 10 });
    await assert.rejects(
      (async () => {
        for await (const event of client.events({ signal: controller.signal })) {
          seen.push(event.event);
          if (event.event === 'focus-lost') controller.abort();
        }
      })(),
      { name: 'AbortError' },
    );
    assert.deepEqual(await watched, { intervalMs: 50 });
    assert.deepEqual(seen, ['focused', 'focus-lost']);
  });
});

describe('when the helper ends unexpectedly', () => {
  const crashes = [
    { name: 'exits', args: ['--crash-on', 'set-value'], exit: { code: 3, signal: null } },
    {
      name: 'is killed',
      args: ['--crash-on', 'set-value', '--crash-signal', 'SIGKILL'],
      exit: { code: null, signal: 'SIGKILL' },
    },
  ];
  for (const { name, args, exit } of crashes) {
    it(`rejects every pending request and reports the exit when it ${name}`, async () => {
      const client = await start(fake('--hold', 'get-focused', ...args));
      const exits = record(client, 'exit');
      const closed = nextEvent(client, 'close');
      const iteration = client.events().next();
      const held = client.getFocused();
      const crashing = client.setValue('boom');
      await assert.rejects(held, { code: 'WISTREL_EXITED' });
      await assert.rejects(crashing, { code: 'WISTREL_EXITED' });
      assert.deepEqual(await closed, exit);
      assert.deepEqual(exits, [{ ...exit, expected: false }]);
      assert.equal(client.pendingRequests, 0);
      assert.deepEqual(await iteration, { value: undefined, done: true });
      await assert.rejects(client.checkPermission(), { code: 'WISTREL_NOT_RUNNING' });
    });
  }

  it('restarts it with the watches that were on, when asked to', async (t) => {
    const client = await started(t, {
      ...fake('--crash-on', 'get-focused', '--log-received'),
      restart: { initialDelayMs: 10 },
    });
    const firstPid = client.pid;
    await client.watchFocused({ intervalMs: 75 });
    await client.watchSelection({ ownerPid: 4321 });

    const received = record(client, 'diagnostic');
    const requests = () =>
      received
        .filter((d) => d.line.startsWith('received '))
        .map((d) => JSON.parse(d.line.slice('received '.length)));
    const receivedCommand = (cmd) =>
      nextEvent(client, 'diagnostic', {
        accept: (d) => d.line.startsWith('received ') && d.line.includes(`"cmd":"${cmd}"`),
      });
    // What the old helper received has all arrived when its exit is reported.
    client.on('exit', () => {
      received.length = 0;
    });
    const restarted = nextEvent(client, 'restart');
    const exited = nextEvent(client, 'exit');
    const reissued = receivedCommand('check-permission');
    await assert.rejects(client.getFocused(), { code: 'WISTREL_EXITED' });
    assert.deepEqual(await exited, { code: 3, signal: null, expected: false });
    // Asked while the helper is down: waits for the new one.
    const asked = client.checkPermission();
    const restart = await restarted;
    assert.equal(restart.attempt, 1);
    assert.deepEqual(restart.errors, []);
    assert.notEqual(restart.pid, firstPid);
    assert.deepEqual(await asked, { trusted: true });
    await reissued;
    assert.deepEqual(
      requests().map(({ cmd, intervalMs, ownerPid }) => ({ cmd, intervalMs, ownerPid })),
      [
        { cmd: 'watch-focused', intervalMs: 75, ownerPid: undefined },
        { cmd: 'watch-selection', intervalMs: undefined, ownerPid: 4321 },
        { cmd: 'check-permission', intervalMs: undefined, ownerPid: undefined },
      ],
    );

    // A watch stopped before the next crash is not started again.
    await client.stopWatch();
    const again = nextEvent(client, 'restart');
    const reissuedAgain = receivedCommand('watch-selection');
    await assert.rejects(client.getFocused(), { code: 'WISTREL_EXITED' });
    assert.equal((await again).attempt, 2);
    await reissuedAgain;
    assert.deepEqual(
      requests().map((r) => r.cmd),
      ['watch-selection'],
    );
  });

  it('gives up after the last restart the policy allows', async () => {
    const client = new WistrelClient({
      ...fake('--exit-after-ready', '5'),
      restart: { maxRestarts: 2, initialDelayMs: 1 },
    });
    const exits = record(client, 'exit');
    const closed = nextEvent(client, 'close');
    await client.start();
    assert.deepEqual(await closed, { code: 5, signal: null });
    assert.equal(exits.length, 3);
    assert.ok(exits.every((e) => e.code === 5 && !e.expected));
    await assert.rejects(client.getFocused(), { code: 'WISTREL_NOT_RUNNING' });
  });
});

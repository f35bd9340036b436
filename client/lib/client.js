'use strict';

const { spawn } = require('node:child_process');
const { EventEmitter } = require('node:events');
const fs = require('node:fs');
const path = require('node:path');

const { LineSplitter } = require('./lines');
const { WistrelError, CommandError, abortError } = require('./errors');
const { SimulatedDesktop } = require('./simulator');

const EVENT_NAMES = new Set(['focused', 'focus-lost', 'selection', 'selection-cleared']);
const repoRoot = path.resolve(__dirname, '..', '..');
// Where the Debian package installs its programs.
const PACKAGE_BIN = '/usr/bin';

function isExecutableFile(file) {
  try {
    fs.accessSync(file, fs.constants.X_OK);
    return fs.statSync(file).isFile();
  } catch {
    return false;
  }
}

// The first executable `name` in the directories of `searchPath`. Only absolute directories
// count: an empty or relative entry would run whatever the working directory holds.
function onPath(name, searchPath) {
  for (const dir of (searchPath ?? '').split(path.delimiter)) {
    if (!path.isAbsolute(dir)) continue;
    const file = path.join(dir, name);
    if (isExecutableFile(file)) return file;
  }
  return null;
}

// The program `name`: the one `variable` of `env` names; else the installed one, on PATH or
// where the package puts it; else, for a client inside this repository, the one its release
// build made; else the bare name, for the error to name.
function findProgram(name, variable, env) {
  if (env[variable]) return env[variable];
  const installed = onPath(name, env.PATH) ?? onPath(name, PACKAGE_BIN);
  if (installed) return installed;
  if (fs.existsSync(path.join(repoRoot, 'CMakeLists.txt'))) {
    return path.join(repoRoot, 'build', 'release', name);
  }
  return name;
}

// The helper: $WISTREL_BIN, the installed wistrel, or this repository's build.
function defaultExecutable(env = process.env) {
  return findProgram('wistrel', 'WISTREL_BIN', env);
}

// The simulator: $WISTREL_SIM, the installed wistrel-sim, or this repository's build.
function defaultSimulator(env = process.env) {
  return findProgram('wistrel-sim', 'WISTREL_SIM', env);
}

function invalidArg(name, expected, value) {
  const shown = typeof value === 'string' ? JSON.stringify(value) : String(value);
  const err = new TypeError(`The "${name}" argument must be ${expected}. Received ${shown}`);
  err.code = 'ERR_INVALID_ARG_TYPE';
  return err;
}

function checkString(value, name) {
  if (typeof value !== 'string') throw invalidArg(name, 'a string', value);
}

function checkInteger(value, name) {
  if (!Number.isSafeInteger(value)) throw invalidArg(name, 'an integer', value);
}

function checkTimeout(value, name) {
  if (value !== undefined && !(typeof value === 'number' && value >= 0)) {
    throw invalidArg(name, 'a number of milliseconds, 0 or more', value);
  }
}

function describeExit(code, signal) {
  if (signal) return `signal ${signal}`;
  return `code ${code}`;
}

function restartPolicy(option) {
  if (!option) return null;
  const o = option === true ? {} : option;
  const policy = {
    maxRestarts: o.maxRestarts ?? 5,
    initialDelayMs: o.initialDelayMs ?? 100,
    maxDelayMs: o.maxDelayMs ?? 5000,
    factor: o.factor ?? 2,
    resetAfterMs: o.resetAfterMs ?? 30000,
  };
  for (const [key, value] of Object.entries(policy)) {
    if (!(typeof value === 'number' && value >= 0)) {
      throw invalidArg(`restart.${key}`, 'a number, 0 or more', value);
    }
  }
  return policy;
}

// A client of one helper process: it starts the helper, numbers the requests and matches the
// answers, hands out the helper's events, and notices when the helper ends.
class WistrelClient extends EventEmitter {
  #command;
  #env;
  #cwd;
  #timeoutMs;
  #startTimeoutMs;
  #restart;

  // idle -> starting -> running <-> restarting; closed at the end.
  #state = 'idle';
  #started = false; // the first helper became ready
  #closing = false;
  #child = null;
  #simulator = null;
  #stdinBlocked = false;
  #nextId = 0;
  #pending = new Map(); // id -> entry, written or waiting in #outbox
  #outbox = []; // entries not yet written, in order
  #watches = { focus: null, selection: null }; // the arguments of the watches that are on
  #attempts = 0; // restarts since the helper last ran for restart.resetAfterMs
  #restartTimer = null;
  #stableTimer = null;
  #iterators = new Set();
  #lastExit = null;
  #version;

  constructor(options = {}) {
    super();
    if (options === null || typeof options !== 'object') {
      throw invalidArg('options', 'an object', options);
    }
    checkTimeout(options.timeoutMs, 'options.timeoutMs');
    checkTimeout(options.startTimeoutMs, 'options.startTimeoutMs');
    if (options.args !== undefined && !Array.isArray(options.args)) {
      throw invalidArg('options.args', 'an array of strings', options.args);
    }
    if (options.desktop !== undefined) {
      checkString(options.desktop, 'options.desktop');
      this.#command = {
        file: options.executable ?? defaultSimulator(),
        args: ['--serve', options.desktop, '--control', '3', ...(options.args ?? [])],
        control: true,
      };
    } else {
      this.#command = {
        file: options.executable ?? defaultExecutable(),
        args: options.args ?? [],
        control: false,
      };
    }
    checkString(this.#command.file, 'options.executable');
    this.#env = options.env;
    this.#cwd = options.cwd;
    this.#timeoutMs = options.timeoutMs ?? 10000;
    this.#startTimeoutMs = options.startTimeoutMs ?? 10000;
    this.#restart = restartPolicy(options.restart);
  }

  // ---- Life of the helper ----

  // Starts the helper; resolves with this client once the helper said it is ready.
  async start() {
    if (this.#state !== 'idle') {
      throw new WistrelError('WISTREL_START_FAILED', 'this client was already started');
    }
    this.#state = 'starting';
    let child;
    try {
      child = await this.#launch();
    } catch (err) {
      this.#shutDown(err);
      throw err;
    }
    // A helper that already ended after its ready line has been reported as an exit.
    if (this.#state === 'starting' && child === this.#child) {
      this.#state = 'running';
      this.#flush();
    }
    return this;
  }

  // Ends the helper: closes its standard input, which makes it exit once it has handled every
  // request already written, and kills it if it has not exited after `timeoutMs`. Resolves with
  // how it exited (null when it was not running).
  close({ timeoutMs = 5000 } = {}) {
    try {
      checkTimeout(timeoutMs, 'timeoutMs');
    } catch (err) {
      return Promise.reject(err);
    }
    if (this.#state === 'closed' || this.#state === 'idle') {
      if (this.#state === 'idle') this.#shutDown();
      return Promise.resolve(this.#lastExit);
    }
    this.#closing = true;
    clearTimeout(this.#restartTimer);
    this.#restartTimer = null;
    const child = this.#child;
    if (!child) {
      this.#shutDown();
      return Promise.resolve(this.#lastExit);
    }
    return new Promise((resolve) => {
      const killer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
      this.once('close', () => {
        clearTimeout(killer);
        resolve(this.#lastExit);
      });
      child.stdin.end();
    });
  }

  // The helper's process id, while one runs.
  get pid() {
    return this.#child?.pid;
  }

  // The version the running helper (or the last one) gave in its ready line; undefined before
  // the first ready line and for a helper that gives none.
  get version() {
    return this.#version;
  }

  // True between the ready line and the helper's exit.
  get running() {
    return this.#state === 'running';
  }

  // Requests sent or waiting to be sent, not yet answered.
  get pendingRequests() {
    return this.#pending.size;
  }

  // Requests held back until the helper's standard input accepts more (or the helper is back).
  get queuedRequests() {
    return this.#outbox.length;
  }

  // The control channel of a simulated desktop (when started with `desktop`), else null.
  get simulator() {
    return this.#simulator;
  }

  #launch() {
    const { file, args, control } = this.#command;
    return new Promise((resolve, reject) => {
      let ready = false;
      let settled = false;
      let spawnError = null;
      const early = [];
      const finish = (err) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        if (err) reject(err);
        else resolve(child);
      };
      const stdio = control ? ['pipe', 'pipe', 'pipe', 'pipe'] : ['pipe', 'pipe', 'pipe'];
      let child;
      try {
        child = spawn(file, args, { stdio, env: this.#env, cwd: this.#cwd, windowsHide: true });
      } catch (err) {
        reject(
          new WistrelError('WISTREL_START_FAILED', `cannot start ${file}: ${err.message}`, {
            cause: err,
          }),
        );
        return;
      }
      this.#child = child;
      this.#stdinBlocked = false;
      this.#simulator = control ? new SimulatedDesktop(child.stdio[3]) : null;
      const timer =
        this.#startTimeoutMs > 0
          ? setTimeout(() => {
              finish(
                new WistrelError(
                  'WISTREL_START_FAILED',
                  `${file} did not say it was ready within ${this.#startTimeoutMs} ms`,
                ),
              );
              child.kill('SIGKILL');
            }, this.#startTimeoutMs)
          : null;

      child.on('error', (err) => {
        spawnError ??= err;
        if (!ready) {
          finish(
            new WistrelError('WISTREL_START_FAILED', `cannot start ${file}: ${err.message}`, {
              cause: err,
            }),
          );
        }
      });
      // Writing to a helper that has just ended fails here; its exit is reported on 'close'.
      child.stdin.on('error', () => {});
      child.stdin.on('drain', () => {
        if (child !== this.#child) return;
        this.#stdinBlocked = false;
        this.#flush();
      });
      const out = new LineSplitter();
      child.stdout.on('data', (chunk) => out.push(chunk, (line) => this.#onStdoutLine(line)));
      const err = new LineSplitter();
      child.stderr.on('data', (chunk) =>
        err.push(chunk, (line) => {
          const readyLine = ready ? null : parseReadyLine(line);
          if (readyLine) {
            ready = true;
            this.#version = typeof readyLine.version === 'string' ? readyLine.version : undefined;
            this.#started = true;
            finish();
          } else if (!ready) {
            if (early.length < 20) early.push(line);
          } else {
            this.emit('diagnostic', { stream: 'stderr', line });
          }
        }),
      );
      child.on('close', (code, signal) => {
        if (!ready) {
          const said = early.length ? `: ${early.join('\n')}` : '';
          finish(
            new WistrelError(
              'WISTREL_START_FAILED',
              `${file} exited before it was ready (${describeExit(code, signal)})${said}`,
              spawnError ? { cause: spawnError } : undefined,
            ),
          );
        }
        this.#onClose(child, code, signal, spawnError);
      });
    });
  }

  #onClose(child, code, signal, spawnError) {
    if (child !== this.#child) return;
    this.#child = null;
    this.#stdinBlocked = false;
    this.#simulator?._detach();
    this.#simulator = null;
    clearTimeout(this.#stableTimer);
    this.#stableTimer = null;
    if (!this.#started) return; // start() reports it
    const expected = this.#closing;
    this.#lastExit = { code, signal };
    const how = describeExit(code, signal);
    for (const entry of [...this.#pending.values()]) {
      this.#fail(
        entry,
        new WistrelError('WISTREL_EXITED', `${entry.cmd}: the helper exited (${how}) first`),
      );
    }
    const info = { code, signal, expected };
    if (spawnError) info.error = spawnError;
    this.emit('exit', info);
    if (!expected && this.#restart && this.#state !== 'closed') {
      if (this.#attempts < this.#restart.maxRestarts) {
        this.#scheduleRestart();
        return;
      }
    }
    this.#shutDown();
  }

  #scheduleRestart() {
    this.#state = 'restarting';
    this.#attempts += 1;
    const { initialDelayMs, maxDelayMs, factor } = this.#restart;
    const delay = Math.min(maxDelayMs, initialDelayMs * factor ** (this.#attempts - 1));
    const attempt = this.#attempts;
    this.#restartTimer = setTimeout(() => {
      this.#restartTimer = null;
      this.#relaunch(attempt);
    }, delay);
  }

  async #relaunch(attempt) {
    let child;
    try {
      child = await this.#launch();
    } catch {
      return; // its 'close' has scheduled the next attempt, or given up
    }
    if (child !== this.#child || this.#state !== 'restarting' || this.#closing) return;
    this.#stableTimer = setTimeout(() => {
      this.#attempts = 0;
    }, this.#restart.resetAfterMs);
    this.#stableTimer.unref();

    // The watches that were on go out first, before anything asked for in the meantime: each is
    // put at the front of the queue, the focus watch last so that it goes first.
    const reissued = [];
    const { focus, selection } = this.#watches;
    if (selection && !this.#queued('watch-selection')) {
      reissued.unshift(['selection', selection, this.#request('watch-selection', selection, {}, true)]);
    }
    if (focus && !this.#queued('watch-focused')) {
      reissued.unshift(['focus', focus, this.#request('watch-focused', focus, {}, true)]);
    }
    this.#state = 'running';
    this.#flush();
    const results = await Promise.allSettled(reissued.map(([, , answer]) => answer));
    const errors = [];
    results.forEach((result, i) => {
      if (result.status === 'fulfilled') return;
      const [kind, args] = reissued[i];
      if (this.#watches[kind] === args) this.#watches[kind] = null;
      errors.push(result.reason);
    });
    this.emit('restart', { attempt, pid: this.pid, errors });
  }

  #queued(cmd) {
    return this.#outbox.some((entry) => entry.cmd === cmd);
  }

  // No helper any more and none to come: every request still waiting fails, iterators end.
  #shutDown(reason) {
    this.#state = 'closed';
    clearTimeout(this.#restartTimer);
    this.#restartTimer = null;
    for (const entry of [...this.#pending.values()]) {
      this.#fail(
        entry,
        new WistrelError('WISTREL_NOT_RUNNING', `${entry.cmd}: the helper is not running`, {
          cause: reason,
        }),
      );
    }
    for (const it of [...this.#iterators]) it.end();
    this.emit('close', this.#lastExit);
  }

  // ---- Requests ----

  // Sends any command with its arguments; resolves with the answer's data (undefined when the
  // answer has none), rejects with a CommandError when the helper answers ok false.
  // Options: timeoutMs (0: none; default the client's), signal (an AbortSignal).
  async request(cmd, args = {}, options = {}) {
    checkString(cmd, 'cmd');
    if (args === null || typeof args !== 'object' || Array.isArray(args)) {
      throw invalidArg('args', 'an object', args);
    }
    if (Object.hasOwn(args, 'id') || Object.hasOwn(args, 'cmd')) {
      throw invalidArg('args', 'an object without "id" and "cmd" (the client sets them)', args);
    }
    return this.#request(cmd, args, options);
  }

  #request(cmd, args, options = {}, first = false) {
    if (options === null || typeof options !== 'object') {
      return Promise.reject(invalidArg('options', 'an object', options));
    }
    const { timeoutMs = this.#timeoutMs, signal } = options;
    try {
      checkTimeout(timeoutMs, 'options.timeoutMs');
    } catch (err) {
      return Promise.reject(err);
    }
    return new Promise((resolve, reject) => {
      if (signal?.aborted) {
        reject(abortError(signal));
        return;
      }
      if (this.#state === 'idle' || this.#state === 'closed' || this.#closing) {
        reject(new WistrelError('WISTREL_NOT_RUNNING', `${cmd}: the helper is not running`));
        return;
      }
      const id = String(++this.#nextId);
      const entry = {
        id,
        cmd,
        args,
        line: `${JSON.stringify({ id, cmd, ...args })}\n`,
        sent: false,
        resolve,
        reject,
        timer: null,
        signal,
        onAbort: null,
      };
      if (timeoutMs > 0 && Number.isFinite(timeoutMs)) {
        entry.timer = setTimeout(() => {
          this.#fail(
            entry,
            new WistrelError('WISTREL_TIMEOUT', `${cmd}: no answer within ${timeoutMs} ms`),
          );
        }, timeoutMs);
      }
      if (signal) {
        entry.onAbort = () => this.#fail(entry, abortError(signal));
        signal.addEventListener('abort', entry.onAbort, { once: true });
      }
      if (cmd === 'stop-watch') this.#watches.focus = null;
      if (cmd === 'stop-selection') this.#watches.selection = null;
      this.#pending.set(id, entry);
      if (first) this.#outbox.unshift(entry);
      else this.#outbox.push(entry);
      this.#flush();
    });
  }

  // Writes waiting requests while the helper's standard input takes them.
  #flush() {
    if (this.#state !== 'running' || this.#stdinBlocked || !this.#child) return;
    const stdin = this.#child.stdin;
    while (this.#outbox.length > 0) {
      const entry = this.#outbox.shift();
      entry.sent = true;
      const { line } = entry;
      entry.line = null;
      if (!stdin.write(line)) {
        this.#stdinBlocked = true;
        return;
      }
    }
  }

  // Forgets the entry: its timer, its abort listener, its place in the queue.
  #settle(entry) {
    this.#pending.delete(entry.id);
    clearTimeout(entry.timer);
    if (entry.onAbort) entry.signal.removeEventListener('abort', entry.onAbort);
    if (!entry.sent) {
      const i = this.#outbox.indexOf(entry);
      if (i !== -1) this.#outbox.splice(i, 1);
    }
  }

  #fail(entry, err) {
    if (this.#pending.get(entry.id) !== entry) return;
    this.#settle(entry);
    entry.reject(err);
  }

  #onStdoutLine(line) {
    if (line === '') return;
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      this.emit('diagnostic', { stream: 'stdout', line });
      return;
    }
    if (message === null || typeof message !== 'object' || Array.isArray(message)) {
      this.emit('diagnostic', { stream: 'stdout', line });
      return;
    }
    if (typeof message.event === 'string') {
      this.#onEvent(message);
      return;
    }
    const entry = typeof message.id === 'string' ? this.#pending.get(message.id) : undefined;
    if (!entry || !entry.sent) {
      // An answer to a request that timed out or was aborted, or to no request of ours.
      this.emit('diagnostic', { stream: 'stdout', line });
      return;
    }
    this.#settle(entry);
    if (message.ok === true) {
      if (entry.cmd === 'watch-focused') {
        this.#watches.focus = { intervalMs: message.data?.intervalMs ?? entry.args.intervalMs };
      } else if (entry.cmd === 'watch-selection' && !this.#watches.selection) {
        this.#watches.selection = { ownerPid: entry.args.ownerPid };
      }
      entry.resolve(message.data);
    } else {
      entry.reject(new CommandError(entry.cmd, typeof message.error === 'string' ? message.error : ''));
    }
  }

  #onEvent(event) {
    for (const it of this.#iterators) it.push(event);
    if (EVENT_NAMES.has(event.event)) this.emit(event.event, event);
    this.emit('event', event);
  }

  // ---- Events as an async iterator ----

  // The helper's events from now on, in order, until the client closes. Options: types (a list
  // of event names to keep), signal (ends the iteration with an AbortError). Events wait in the
  // iterator until they are taken.
  events({ types, signal } = {}) {
    const keep = types ? new Set(types) : null;
    const queue = [];
    let head = 0;
    let waiter = null;
    let done = false;
    let failure = null;
    const iterators = this.#iterators;
    const finish = (err) => {
      if (done) return;
      done = true;
      failure = err ?? null;
      iterators.delete(sub);
      if (signal && onAbort) signal.removeEventListener('abort', onAbort);
      if (waiter) {
        const w = waiter;
        waiter = null;
        if (failure) w.reject(failure);
        else w.resolve({ value: undefined, done: true });
      }
    };
    const sub = {
      push(event) {
        if (keep && !keep.has(event.event)) return;
        if (waiter) {
          const w = waiter;
          waiter = null;
          w.resolve({ value: event, done: false });
        } else {
          queue.push(event);
        }
      },
      end() {
        finish();
      },
    };
    const onAbort = signal ? () => finish(abortError(signal)) : null;
    if (signal?.aborted) {
      done = true;
      failure = abortError(signal);
    } else if (this.#state === 'closed') {
      done = true;
    } else {
      iterators.add(sub);
      signal?.addEventListener('abort', onAbort, { once: true });
    }
    const iterator = {
      next() {
        if (head < queue.length) {
          const value = queue[head];
          queue[head++] = undefined;
          if (head > 1024 && head * 2 > queue.length) {
            queue.splice(0, head);
            head = 0;
          }
          return Promise.resolve({ value, done: false });
        }
        if (failure) {
          const err = failure;
          failure = null;
          return Promise.reject(err);
        }
        if (done) return Promise.resolve({ value: undefined, done: true });
        return new Promise((resolve, reject) => {
          waiter = { resolve, reject };
        });
      },
      return() {
        finish();
        queue.length = 0;
        head = 0;
        failure = null;
        return Promise.resolve({ value: undefined, done: true });
      },
      [Symbol.asyncIterator]() {
        return this;
      },
    };
    return iterator;
  }

  [Symbol.asyncIterator]() {
    return this.events();
  }

  // ---- Commands ----

  async checkPermission(options) {
    return this.#request('check-permission', {}, options);
  }

  async requestPermission(options) {
    return this.#request('request-permission', {}, options);
  }

  async getFocused(options) {
    return this.#request('get-focused', {}, options);
  }

  async setValue(text, options) {
    checkString(text, 'text');
    return this.#request('set-value', { text }, options);
  }

  async replaceRange(start, length, text, options) {
    checkInteger(start, 'start');
    checkInteger(length, 'length');
    checkString(text, 'text');
    return this.#request('replace-range', { start, length, text }, options);
  }

  async pasteFallback(text, options) {
    checkString(text, 'text');
    return this.#request('paste-fallback', { text }, options);
  }

  async watchFocused({ intervalMs = 120 } = {}, options) {
    checkInteger(intervalMs, 'intervalMs');
    return this.#request('watch-focused', { intervalMs }, options);
  }

  async stopWatch(options) {
    await this.#request('stop-watch', {}, options);
  }

  async watchSelection({ ownerPid = process.pid } = {}, options) {
    checkInteger(ownerPid, 'ownerPid');
    return this.#request('watch-selection', { ownerPid }, options);
  }

  async stopSelection(options) {
    await this.#request('stop-selection', {}, options);
  }

  async copySelection(options) {
    return this.#request('copy-selection', {}, options);
  }

  async replaceSelection(text, pid, options) {
    checkString(text, 'text');
    checkInteger(pid, 'pid');
    return this.#request('replace-selection', { text, pid }, options);
  }
}

// The ready line's object, or null for any other line.
function parseReadyLine(line) {
  try {
    const message = JSON.parse(line);
    return message !== null && typeof message === 'object' && message.event === 'ready'
      ? message
      : null;
  } catch {
    return null;
  }
}

// Starts a helper and resolves with its client once the helper is ready.
async function start(options) {
  const client = new WistrelClient(options);
  return client.start();
}

module.exports = { WistrelClient, start, defaultExecutable, defaultSimulator };

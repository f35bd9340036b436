'use strict';

const { LineSplitter } = require('./lines');
const { WistrelError } = require('./errors');

// The control channel of `wistrel-sim --serve`: user actions and changes of the simulated world,
// each resolved once the simulator has applied it (and delivered the input events it caused to
// the helper's monitors). Reactions that take time, such as the selection check, come later as
// the helper's events. Points are in the desktop's top-left space, in points.
class SimulatedDesktop {
  #socket;
  #nextId = 0;
  #pending = new Map();
  #detached = false;

  constructor(socket) {
    this.#socket = socket;
    const lines = new LineSplitter();
    socket.on('data', (chunk) => lines.push(chunk, (line) => this.#onLine(line)));
    socket.on('error', () => {}); // a simulator that ended: reported by the client's 'exit'
    socket.on('close', () => this._detach());
  }

  // One user action, as a scenario's "user" step: {mouseDown: [x, y]}, {mouseUp: [x, y],
  // clicks: 2}, {keyDown: 'a', flags: ['cmd']}, {keyUp: ...}, {scroll: [x, y]}, {move: [x, y]}.
  user(action) {
    return this.#send({ user: action });
  }

  // A change of the world, as a scenario's "desktop" step: {set: {element, attribute, value}},
  // {frontmost: pid}, {pasteboard: {text}}, {trusted: false}, ...
  change(change) {
    return this.#send({ desktop: change });
  }

  // Rejects unless the facts hold, as a scenario's "expectDesktop" step: {pasteboard: 'abc'},
  // {value: {id: text}}, {range: {id: [start, length]}}, ...
  check(facts) {
    return this.#send({ expectDesktop: facts });
  }

  // Presses the left button at `from`, moves and releases it at `to`.
  async drag(from, to, { flags } = {}) {
    await this.user(flags ? { mouseDown: from, flags } : { mouseDown: from });
    await this.user(flags ? { mouseUp: to, flags } : { mouseUp: to });
  }

  // `clicks` presses and releases of the left button at `at`, counted 1, 2, ... as the system
  // counts a double or triple click.
  async click(at, { clicks = 1, flags } = {}) {
    for (let n = 1; n <= clicks; n++) {
      const extra = flags ? { clicks: n, flags } : { clicks: n };
      await this.user({ mouseDown: at, ...extra });
      await this.user({ mouseUp: at, ...extra });
    }
  }

  // A key pressed and released; `characters` as the keyboard would give them, or null.
  async key(characters, { flags } = {}) {
    await this.user(flags ? { keyDown: characters, flags } : { keyDown: characters });
    await this.user(flags ? { keyUp: characters, flags } : { keyUp: characters });
  }

  #send(body) {
    if (this.#detached) {
      return Promise.reject(
        new WistrelError('WISTREL_NOT_RUNNING', 'the simulated desktop is gone'),
      );
    }
    const id = String(++this.#nextId);
    return new Promise((resolve, reject) => {
      this.#pending.set(id, { resolve, reject });
      this.#socket.write(`${JSON.stringify({ id, ...body })}\n`);
    });
  }

  #onLine(line) {
    let answer;
    try {
      answer = JSON.parse(line);
    } catch {
      return;
    }
    const entry = this.#pending.get(answer?.id);
    if (!entry) return;
    this.#pending.delete(answer.id);
    if (answer.ok === true) entry.resolve();
    else entry.reject(new WistrelError('WISTREL_SIMULATOR', String(answer.error)));
  }

  // The simulator ended: what is still waiting fails. Called by the client.
  _detach() {
    if (this.#detached) return;
    this.#detached = true;
    for (const entry of this.#pending.values()) {
      entry.reject(new WistrelError('WISTREL_EXITED', 'the simulated desktop ended first'));
    }
    this.#pending.clear();
  }
}

module.exports = { SimulatedDesktop };

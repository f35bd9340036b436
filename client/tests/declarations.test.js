'use strict';

// index.d.ts declares what the package really has: every export, and every method of the
// client and of the simulator's channel, and nothing more.
const { it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const client = require('..');

const declarations = fs.readFileSync(path.join(__dirname, '..', 'index.d.ts'), 'utf8');

// Member names declared in `export class NAME ... { ... }` (methods and properties).
function declaredMembers(className) {
  const start = declarations.indexOf(`export class ${className} `);
  assert.notEqual(start, -1, `index.d.ts declares ${className}`);
  const body = declarations.slice(start, declarations.indexOf('\n}\n', start));
  const names = new Set();
  for (const match of body.matchAll(/^ {2}(?:readonly )?([a-zA-Z]+)(?:<[^>]*>)?[(?:]/gm)) {
    if (match[1] !== 'constructor') names.add(match[1]);
  }
  return names;
}

// Public members of a class at run time: its prototype's methods and getters (EventEmitter's
// own methods are declared by Node's types, not here).
function actualMembers(cls, declaredListenerMethods) {
  const names = new Set(Object.getOwnPropertyNames(cls.prototype));
  names.delete('constructor');
  for (const name of declaredListenerMethods) names.add(name);
  for (const name of names) if (name.startsWith('_')) names.delete(name);
  return names;
}

it('declares every export of the package', () => {
  const exported = new Set(
    [...declarations.matchAll(/^export (?:class|function) ([a-zA-Z]+)/gm)].map((m) => m[1]),
  );
  assert.deepEqual([...exported].sort(), Object.keys(client).sort());
});

it('declares every method and property of the client, and no other', () => {
  // Typed overloads of EventEmitter's methods, declared for the client's events.
  const listenerMethods = [
    'on', 'once', 'off', 'addListener', 'removeListener', 'prependListener',
    'prependOnceListener', 'emit',
  ];
  assert.deepEqual(
    [...declaredMembers('WistrelClient')].sort(),
    [...actualMembers(client.WistrelClient, listenerMethods)].sort(),
  );
});

it('declares every method of the simulated desktop, and no other', () => {
  assert.deepEqual(
    [...declaredMembers('SimulatedDesktop')].sort(),
    [...actualMembers(client.SimulatedDesktop, [])].sort(),
  );
});

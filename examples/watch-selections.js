#!/usr/bin/env node
'use strict';

// A small host: starts the helper, watches the text selections the user makes in other
// applications and prints each one, until Control+C.
//
//   node examples/watch-selections.js
//       the helper ($WISTREL_BIN, else the installed one, else build/release's) on this
//       machine's desktop
//   node examples/watch-selections.js --desktop examples/demo.json [--demo]
//       the helper on a simulated desktop (wistrel-sim --serve, found the same way, with
//       $WISTREL_SIM);
//       with --demo a simulated user makes two selections and the script ends after them
const { once } = require('node:events');
const path = require('node:path');
const { start, CommandError } = require(path.join(__dirname, '..', 'client'));

function parseArgs(argv) {
  const args = { desktop: undefined, demo: false };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--desktop' && i + 1 < argv.length) args.desktop = argv[++i];
    else if (argv[i] === '--demo') args.demo = true;
    else {
      console.error('usage: watch-selections.js [--desktop DESKTOP.json [--demo]]');
      process.exit(2);
    }
  }
  if (args.demo && !args.desktop) {
    console.error('--demo needs a simulated desktop (--desktop)');
    process.exit(2);
  }
  return args;
}

function describe(selection) {
  const where = `${selection.appName || '?'} (${selection.bundleId || 'no id'}, pid ${selection.pid})`;
  const window = selection.windowTitle ? `, window "${selection.windowTitle}"` : '';
  const rect = `${selection.x},${selection.y} ${selection.w}x${selection.h}`;
  const how = [selection.gesture, selection.editable ? 'editable' : 'read-only'].join(', ');
  return `selection in ${where}${window} at ${rect} [${how}]`;
}

// What a simulated user does on the demo desktop: selects "noon" with the mouse, then, once
// that was reported, "Meet" with Shift and an arrow key.
async function actOut(client) {
  const { simulator } = client;
  const select = (start, length) =>
    simulator.change({
      set: { element: 'notes', attribute: 'AXSelectedTextRange', value: { range: [start, length] } },
    });
  await select(8, 4);
  const reported = once(client, 'selection');
  await simulator.drag([184, 150], [216, 150]);
  await reported;
  await select(0, 4);
  await simulator.key(null, { flags: ['shift'] });
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  const client = await start({ desktop: args.desktop });
  client.on('exit', ({ code, signal, expected }) => {
    if (!expected) console.error(`the helper ended (${signal ?? `code ${code}`})`);
  });
  process.once('SIGINT', () => client.close());

  const { trusted } = await client.checkPermission();
  if (!trusted) {
    console.error('The helper lacks the accessibility permission; asking for it.');
    await client.requestPermission();
  }
  try {
    await client.watchSelection(); // selections in this process are never reported
  } catch (err) {
    if (err instanceof CommandError && err.reason === 'no-permission') {
      console.error('Grant the permission, then start again.');
      await client.close();
      return;
    }
    throw err;
  }
  console.log('Watching selections; Control+C ends.');
  if (args.demo) actOut(client).catch((err) => console.error(`the simulated user: ${err.message}`));

  let seen = 0;
  for await (const selection of client.events({ types: ['selection'] })) {
    console.log(describe(selection));
    if (selection.text !== '') {
      console.log(`  ${JSON.stringify(selection.text)}`);
    } else if (selection.canCopy) {
      // The application does not expose the text, but its Copy command can fetch it.
      const { text } = await client.copySelection();
      console.log(`  ${JSON.stringify(text)} (copied)`);
    } else {
      console.log('  (the text cannot be read)');
    }
    if (args.demo && ++seen === 2) break;
  }
  await client.close();
}

main().catch((err) => {
  console.error(err.message);
  process.exitCode = 1;
});

// How a host uses the client, checked by tsc against index.d.ts (never run). Every line marked
// to expect an error is a misuse the declarations must refuse.
import {
  start,
  WistrelClient,
  CommandError,
  WistrelError,
  defaultExecutable,
  type FocusedElement,
  type HelperEvent,
  type SelectionEvent,
} from 'wistrel-client';

export async function host(): Promise<void> {
  const client = await start({ restart: { maxRestarts: 3 }, timeoutMs: 2000 });
  const simulated = await new WistrelClient({ desktop: 'desktop.json' }).start();

  const version: string | undefined = client.version;
  // @ts-expect-error a helper may give no version
  const sure: string = client.version;
  const helper: string = defaultExecutable({ PATH: '/usr/bin' });
  void [version, helper];

  const { trusted } = await client.checkPermission();
  const asked: boolean = (await client.requestPermission()).trusted && trusted;

  const focused: FocusedElement = await client.getFocused({ timeoutMs: 500 });
  const name: string = focused.appName;
  if (focused.selStart !== undefined) {
    const end: number = focused.selStart + focused.selLength;
    void end;
  }
  const value: string | undefined = focused.value;
  // @ts-expect-error value is left out for secure fields: it may be undefined
  const text: string = focused.value;

  const set: 'ax-set-value' = (await client.setValue('hello')).method;
  const replaced: 'ax-replace-selected' = (await client.replaceRange(0, 5, 'Hi')).method;
  const pasted: 'paste' = (await client.pasteFallback('text')).method;
  const { intervalMs } = await client.watchFocused({ intervalMs: 100 });
  await client.watchFocused();
  const none: void = await client.stopWatch();
  const watching: true = (await client.watchSelection({ ownerPid: process.pid })).watching;
  await client.stopSelection();
  const copied: string = (await client.copySelection()).text;
  const how = (await client.replaceSelection('new', 4242)).method;
  const howOk: 'ax-replace-selected' | 'paste' = how;
  const anything: unknown = await client.request('check-permission', {}, { signal: AbortSignal.timeout(100) });

  // @ts-expect-error text must be a string
  await client.setValue(42);
  // @ts-expect-error replace-range takes start, length and text
  await client.replaceRange(0, 'hello');
  // @ts-expect-error replace-selection needs the application's pid
  await client.replaceSelection('new');
  // @ts-expect-error the argument is intervalMs
  await client.watchFocused({ interval: 100 });

  client.on('selection', (event) => {
    const area: number = event.area.w * event.area.h;
    const gesture: 'select' | 'drop' | 'window' = event.gesture;
    void area;
    void gesture;
  });
  client.on('focused', (event) => void event.valueLen);
  client.once('selection-cleared', ({ x, y }) => void (x + y));
  client.on('exit', ({ code, signal, expected }) => void [code, signal, expected]);
  client.on('restart', ({ attempt, errors }) => void [attempt, errors.length]);
  client.on('diagnostic', ({ stream, line }) => void [stream, line]);
  // @ts-expect-error no such event
  client.on('selected', () => {});
  // @ts-expect-error a selection event has no valueLen
  client.on('selection', (event) => void event.valueLen);

  for await (const event of client.events()) {
    const any: HelperEvent = event;
    if (event.event === 'focused') void event.selW;
    else if (event.event === 'selection') void event.canCopy;
    void any;
  }
  for await (const event of client.events({ types: ['selection'], signal: AbortSignal.timeout(1000) })) {
    const selection: SelectionEvent = event;
    void selection;
  }
  // @ts-expect-error no such event
  client.events({ types: ['selected'] });

  try {
    await client.setValue('x');
  } catch (err) {
    if (err instanceof CommandError) {
      const code: number | undefined = err.platformCode;
      const reason: string = err.reason;
      void [code, reason, err.helperError, err.cmd];
    } else if (err instanceof WistrelError && err.code === 'WISTREL_TIMEOUT') {
      void err.message;
    }
  }

  const sim = simulated.simulator;
  if (sim) {
    await sim.drag([10, 10], [80, 10]);
    await sim.click([40, 40], { clicks: 2 });
    await sim.key(null, { flags: ['shift'] });
    await sim.user({ keyUp: 'a', flags: ['cmd'] });
    await sim.change({ set: { element: 'notes', attribute: 'AXValue', value: 'hi' } });
    await sim.change({ frontmost: null });
    await sim.check({ pasteboard: 'hi', value: { notes: 'hi' } });
    // @ts-expect-error an unknown user action
    await sim.user({ wave: [1, 2] });
  }

  const exit = await client.close({ timeoutMs: 1000 });
  if (exit) void [exit.code, exit.signal];
  void [asked, name, value, text, set, replaced, pasted, intervalMs, none, watching, copied, howOk, anything];
}

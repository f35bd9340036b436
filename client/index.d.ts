// Types of the wistrel client: every command with its answer, every event with its members.
// Geometry is in points, origin at the top-left corner of the primary screen, y downward, as whole
// numbers. Text positions and lengths (selStart, selLength, replaceRange) count UTF-16 code
// units, as JavaScript strings do; valueLen counts user-perceived characters.

import { EventEmitter } from 'node:events';

// ---- Errors ----

export type WistrelErrorCode =
  | 'WISTREL_COMMAND_FAILED' // the helper answered ok false (a CommandError)
  | 'WISTREL_TIMEOUT' // no answer within the request's time-out
  | 'WISTREL_EXITED' // the helper ended before it answered
  | 'WISTREL_NOT_RUNNING' // the client is closed, or gave up restarting the helper
  | 'WISTREL_START_FAILED' // the helper could not be started or never said it was ready
  | 'WISTREL_SIMULATOR'; // the simulated desktop refused a control request

export class WistrelError extends Error {
  readonly code: WistrelErrorCode;
}

/** The reasons the helper gives, the part of its error text before any colon. */
export type HelperErrorReason =
  | 'no-focused-element'
  | 'ax-set-failed'
  | 'axvalue-create-failed'
  | 'set-range-failed'
  | 'set-selected-failed'
  | 'not-editable'
  | 'write-ignored'
  | 'selection-changed'
  | 'already-watching'
  | 'no-permission'
  | 'invalid-owner-pid'
  | 'app-not-running'
  | 'focus-unreadable'
  | 'no-safe-stroke'
  | 'focus-changed'
  | 'clipboard-busy'
  | 'clipboard-unavailable'
  | 'keys-unavailable'
  | 'unknown-cmd';

export class CommandError extends WistrelError {
  readonly code: 'WISTREL_COMMAND_FAILED';
  /** The command that failed. */
  readonly cmd: string;
  /** The helper's error text as sent, e.g. "ax-set-failed:-25205". */
  readonly helperError: string;
  /** The text before the colon, e.g. "ax-set-failed"; the whole text when there is no colon. */
  readonly reason: HelperErrorReason | (string & {});
  /** The text after the colon, if any, e.g. "-25205", or the command of "unknown-cmd:". */
  readonly detail: string | undefined;
  /** The detail as a number when it is the platform's error code. */
  readonly platformCode: number | undefined;
}

// ---- Starting ----

export interface RestartPolicy {
  /** Restarts in a row, without a stable run between them, before giving up. Default 5. */
  maxRestarts?: number;
  /**
   * Wait before the first restart; each further one waits `factor` times longer, up to
   * `maxDelayMs`. Defaults 100, 2 and 5000.
   */
  initialDelayMs?: number;
  factor?: number;
  maxDelayMs?: number;
  /**
   * A helper that has run this long counts as stable: the next crash starts the count afresh.
   * Default 30000.
   */
  resetAfterMs?: number;
}

export interface StartOptions {
  /**
   * The helper to run. Default: $WISTREL_BIN, else the installed wistrel (the first on PATH,
   * else /usr/bin/wistrel), else build/release/wistrel of the repository the client lies in;
   * with `desktop`: the same for wistrel-sim, with $WISTREL_SIM.
   */
  executable?: string;
  /** Extra arguments. */
  args?: readonly string[];
  /**
   * Serve this desktop file on the simulator (wistrel-sim --serve) instead of running the
   * helper on the real desktop; its control channel is `client.simulator`.
   */
  desktop?: string;
  env?: NodeJS.ProcessEnv;
  cwd?: string;
  /** Default time-out of each request in milliseconds; 0: none. Default 10000. */
  timeoutMs?: number;
  /** How long to wait for the ready line; 0: for ever. Default 10000. */
  startTimeoutMs?: number;
  /**
   * Start the helper again when it ends unexpectedly, and re-issue the watches that were on.
   * true: the default policy. Default: no restart.
   */
  restart?: boolean | RestartPolicy;
}

export interface RequestOptions {
  /** Overrides the client's time-out for this request; 0: none. */
  timeoutMs?: number;
  /** Rejects the request with an AbortError when aborted; a late answer is then ignored. */
  signal?: AbortSignal;
}

// ---- Answers ----

/** What a desktop does not allow the helper (see PermissionAnswer.limits). */
export type DesktopLimit = 'clipboard' | 'keys' | 'selection-watch';

export interface PermissionAnswer {
  trusted: boolean;
  /** Present when the desktop withholds something from the helper: "clipboard" (no access to
   * the clipboard), "keys" (no synthetic keys), "selection-watch" (no global pointer and key
   * input). */
  limits?: (DesktopLimit | (string & {}))[];
}

interface FocusedElementBase {
  /** "" when the application has none */
  bundleId: string;
  /** "" when the application has none */
  appName: string;
  pid: number;
  /** "" when the element has none */
  role: string;
  /** Left out when the element has no text value, and for a secure (password) field. */
  value?: string;
  /** Left out when the element reports none, and for a secure field. */
  selectedText?: string;
}

/**
 * The element with the keyboard focus in the frontmost application. selStart and selLength come
 * together, or not at all.
 */
export type FocusedElement = FocusedElementBase &
  ({ selStart: number; selLength: number } | { selStart?: undefined; selLength?: undefined });

export interface SetValueAnswer {
  method: 'ax-set-value';
}

export interface ReplaceRangeAnswer {
  method: 'ax-replace-selected';
}

export interface PasteAnswer {
  method: 'paste';
}

export interface WatchFocusedAnswer {
  /** The interval in effect: at least 50. */
  intervalMs: number;
}

export interface WatchSelectionAnswer {
  watching: true;
}

export interface CopySelectionAnswer {
  /** What the application copied; "" when it copied no text within half a second. */
  text: string;
}

export interface ReplaceSelectionAnswer {
  method: 'ax-replace-selected' | 'paste';
}

// ---- Events ----

/** The focused text field, whenever any member changes while the focus watch runs. */
export interface FocusedEvent {
  event: 'focused';
  bundleId: string;
  role: string;
  x: number;
  y: number;
  w: number;
  h: number;
  /** User-perceived characters of its text. */
  valueLen: number;
  hasSelection: boolean;
  /** The selection's rectangle; all 0 without a selection. */
  selX: number;
  selY: number;
  selW: number;
  selH: number;
}

/** The focus left text fields (or went to a secure or search field). */
export interface FocusLostEvent {
  event: 'focus-lost';
}

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** A selection the user made in another application. */
export interface SelectionEvent {
  event: 'selection';
  /** The pointer. */
  mx: number;
  my: number;
  /** "" when the application does not expose it: see canCopy */
  text: string;
  /** The selection's rectangle (1 x 1 at the pointer when it cannot be measured). */
  x: number;
  y: number;
  w: number;
  h: number;
  pid: number;
  bundleId: string;
  appName: string;
  windowTitle: string;
  editable: boolean;
  /** Text around the selection. */
  context: string;
  /** The application's copy command is available (copySelection). */
  canCopy: boolean;
  gesture: 'select' | 'drop' | 'window';
  /** The drag's span, or the window of a keyboard selection. */
  area: Rect;
}

/** A press, a plain key or a scroll: whatever was selected may be gone. */
export interface SelectionClearedEvent {
  event: 'selection-cleared';
  /** The pointer. */
  x: number;
  y: number;
}

export type HelperEvent = FocusedEvent | FocusLostEvent | SelectionEvent | SelectionClearedEvent;
export type HelperEventName = HelperEvent['event'];

export interface ExitInfo {
  code: number | null;
  signal: NodeJS.Signals | null;
  /** True when the client ended it (close()). */
  expected: boolean;
  /** Why it could not be started, when that was the end of it. */
  error?: Error;
}

export interface RestartInfo {
  attempt: number;
  pid: number | undefined;
  /** Watches that could not be re-issued (their watch is off now). */
  errors: Error[];
}

export interface Diagnostic {
  /**
   * stderr: what the helper says besides its ready line ("wistrel: invalid json: ...");
   * stdout: a line that is no JSON object, or an answer to no waiting request (one that timed
   * out or was aborted).
   */
  stream: 'stdout' | 'stderr';
  line: string;
}

export interface WistrelClientEvents {
  focused: [event: FocusedEvent];
  'focus-lost': [event: FocusLostEvent];
  selection: [event: SelectionEvent];
  'selection-cleared': [event: SelectionClearedEvent];
  /** Every event of the helper, known or not. */
  event: [event: HelperEvent];
  /** A helper process ended. */
  exit: [info: ExitInfo];
  /** A new helper is ready after an unexpected exit. */
  restart: [info: RestartInfo];
  /** No helper any more and none to come. */
  close: [exit: { code: number | null; signal: NodeJS.Signals | null } | null];
  diagnostic: [diagnostic: Diagnostic];
}

export interface EventsOptions<K extends HelperEventName> {
  /** Only these events. */
  types?: readonly K[];
  /** Ends the iteration with an AbortError. */
  signal?: AbortSignal;
}

type Listener<K extends keyof WistrelClientEvents> = (...args: WistrelClientEvents[K]) => void;

// ---- The client ----

export class WistrelClient extends EventEmitter {
  constructor(options?: StartOptions);

  /** Starts the helper; resolves once it said it is ready. */
  start(): Promise<this>;
  /**
   * Closes the helper's input (it exits once it has answered what it has read) and kills it
   * if it has not exited after timeoutMs (default 5000). Resolves with how it exited.
   */
  close(options?: {
    timeoutMs?: number;
  }): Promise<{ code: number | null; signal: NodeJS.Signals | null } | null>;

  readonly pid: number | undefined;
  /** The version the helper gave in its ready line; undefined before it, or if it gave none. */
  readonly version: string | undefined;
  readonly running: boolean;
  readonly pendingRequests: number;
  readonly queuedRequests: number;
  readonly simulator: SimulatedDesktop | null;

  checkPermission(options?: RequestOptions): Promise<PermissionAnswer>;
  /** Shows the system's prompt when not yet trusted; answers the trust at the time of asking. */
  requestPermission(options?: RequestOptions): Promise<PermissionAnswer>;
  getFocused(options?: RequestOptions): Promise<FocusedElement>;
  setValue(text: string, options?: RequestOptions): Promise<SetValueAnswer>;
  replaceRange(
    start: number,
    length: number,
    text: string,
    options?: RequestOptions,
  ): Promise<ReplaceRangeAnswer>;
  pasteFallback(text: string, options?: RequestOptions): Promise<PasteAnswer>;
  /** IntervalMs defaults to 120; below 50 it becomes 50. */
  watchFocused(args?: { intervalMs?: number }, options?: RequestOptions): Promise<WatchFocusedAnswer>;
  stopWatch(options?: RequestOptions): Promise<void>;
  /** OwnerPid: the host's process, whose selections are never reported. Default: process.pid. */
  watchSelection(
    args?: { ownerPid?: number },
    options?: RequestOptions,
  ): Promise<WatchSelectionAnswer>;
  stopSelection(options?: RequestOptions): Promise<void>;
  copySelection(options?: RequestOptions): Promise<CopySelectionAnswer>;
  replaceSelection(
    text: string,
    pid: number,
    options?: RequestOptions,
  ): Promise<ReplaceSelectionAnswer>;
  /**
   * Any command, with its arguments (not "id" or "cmd": the client sets them): resolves with the
   * answer's data (undefined when it has none).
   */
  request(cmd: string, args?: Record<string, unknown>, options?: RequestOptions): Promise<unknown>;

  /**
   * The helper's events from now on, in order, until the client closes. Events wait in the
   * iterator until they are taken: end the iteration (break, return) to stop collecting.
   */
  events<K extends HelperEventName = HelperEventName>(
    options?: EventsOptions<K>,
  ): AsyncIterableIterator<Extract<HelperEvent, { event: K }>>;
  [Symbol.asyncIterator](): AsyncIterableIterator<HelperEvent>;

  on<K extends keyof WistrelClientEvents>(event: K, listener: Listener<K>): this;
  once<K extends keyof WistrelClientEvents>(event: K, listener: Listener<K>): this;
  off<K extends keyof WistrelClientEvents>(event: K, listener: Listener<K>): this;
  addListener<K extends keyof WistrelClientEvents>(event: K, listener: Listener<K>): this;
  removeListener<K extends keyof WistrelClientEvents>(event: K, listener: Listener<K>): this;
  prependListener<K extends keyof WistrelClientEvents>(event: K, listener: Listener<K>): this;
  prependOnceListener<K extends keyof WistrelClientEvents>(event: K, listener: Listener<K>): this;
  emit<K extends keyof WistrelClientEvents>(event: K, ...args: WistrelClientEvents[K]): boolean;
}

/** Starts a helper; resolves with its client once it is ready. */
export function start(options?: StartOptions): Promise<WistrelClient>;

/** The helper `start` runs when no `executable` is given (see StartOptions.executable). */
export function defaultExecutable(env?: NodeJS.ProcessEnv): string;
/** The simulator `start` runs for a `desktop` when no `executable` is given. */
export function defaultSimulator(env?: NodeJS.ProcessEnv): string;

// ---- The simulated desktop's control channel ----

export type Point = [x: number, y: number];
export type ModifierFlag = 'shift' | 'control' | 'option' | 'cmd';
type Flags = { flags?: readonly ModifierFlag[] | number };

export type UserAction =
  | ({ mouseDown: Point; clicks?: number } & Flags)
  | ({ mouseUp: Point; clicks?: number } & Flags)
  | ({ keyDown: string | null } & Flags)
  | ({ keyUp: string | null } & Flags)
  | { scroll: Point }
  | { move: Point };

/**
 * An attribute value in the desktop file's form: a string, number or boolean, null,
 * {element: id}, {elements: [ids]}, {point: [x, y]}, {size: [w, h]}, {rect: [x, y, w, h]},
 * {range: [location, length]}, or {error: code} (reading it fails with that code).
 */
export type AttributeValue =
  | string
  | number
  | boolean
  | null
  | { element: string }
  | { elements: string[] }
  | { point: [number, number] }
  | { size: [number, number] }
  | { rect: [number, number, number, number] }
  | { range: [number, number] }
  | { error: number }
  | AttributeValue[];

export type AttributeSet =
  | { element: string; attribute: string; value: AttributeValue }
  | { app: number; attribute: string; value: AttributeValue };

/** A change of the world, as a scenario's "desktop" step (helper/platform/sim/scenario.h). */
export interface DesktopChange {
  set?: AttributeSet | AttributeSet[];
  frontmost?: number | null;
  quit?: number;
  trusted?: boolean;
  grantOnPrompt?: boolean;
  pointer?: Point;
  pasteboard?: { text: string | null; other?: boolean };
  drag?: true;
  elements?: Record<string, unknown>;
  apps?: unknown[];
  remove?: string[];
  hitTest?: unknown[];
  screens?: [number, number, number, number][];
  [knob: string]: unknown;
}

/** Facts about the world, as a scenario's "expectDesktop" step. */
export interface DesktopFacts {
  pasteboard?: string | null;
  other?: boolean;
  transient?: boolean;
  changeCount?: number;
  value?: Record<string, string | null>;
  range?: Record<string, [number, number] | null>;
  selectedText?: Record<string, string | null>;
  frontmost?: number | null;
  trusted?: boolean;
  [fact: string]: unknown;
}

export class SimulatedDesktop {
  /**
   * Each resolves once the simulator applied it and delivered the input it caused to the
   * helper's monitors; the helper's reactions come later, as its events.
   */
  user(action: UserAction): Promise<void>;
  change(change: DesktopChange): Promise<void>;
  /** Rejects (code WISTREL_SIMULATOR) unless every fact holds. */
  check(facts: DesktopFacts): Promise<void>;
  drag(from: Point, to: Point, options?: Flags): Promise<void>;
  click(at: Point, options?: { clicks?: number } & Flags): Promise<void>;
  key(characters: string | null, options?: Flags): Promise<void>;
}

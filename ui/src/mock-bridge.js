// A stand-in for the desktop shell in tests: commands answer from handlers
// (values, promises or thrown messages), and every call is recorded.
import { act } from "@testing-library/react";
import { vi } from "vitest";

export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

export const library = "/home/u/.local/share/com.quelby.desktop/library";

export function preferencesView(overrides = {}) {
  return {
    audio_quality: 192,
    library_folder: library,
    auto_dismiss: true,
    default_library_folder: library,
    ...overrides,
  };
}

export function snapshotOf(overrides = {}) {
  return { tracks: [], device: null, paired: false, tools: [], metadata: {}, ...overrides };
}

export function track(id, position, overrides = {}) {
  return { id, title: `Song ${id}`, duration: 187, bytes: 4_000_000, position, ...overrides };
}

// A song of the player's music as device_library lists it.
export function playerSong(id, title, artist, album, overrides = {}) {
  return { id, title, artist, album, album_artist: null, duration: 200, bytes: 1_000_000, format: "MP3", ...overrides };
}

export const device = { id: "0d5b3c1e-1111-4222-8333-444455556666", name: "Walkie", folder: "/media/u/WALKIE/Music", free: 3_200_000_000, total: 8_000_000_000 };

/**
 * Installs the bridge. `handlers` maps a command name to a value or a
 * function of the arguments; a missing handler answers like the shell does
 * for an unknown command.
 */
export function installBridge(handlers = {}) {
  const calls = [];
  const bridge = {
    calls,
    handlers: {
      get_preferences: preferencesView(),
      snapshot: snapshotOf(),
      device_library: { tracks: [], unreadable: 0, incomplete: false },
      ...handlers,
    },
    named(command) {
      return calls.filter((call) => call.command === command);
    },
  };
  window.__QUELBY_IN_SHELL__ = true;
  window.__QUELBY_POST__ = vi.fn(async (text) => {
    const { command, args } = JSON.parse(text);
    calls.push({ command, args });
    if (!(command in bridge.handlers)) throw new Error(`Command ${command} not found`);
    const handler = bridge.handlers[command];
    let reply;
    try {
      reply = await (typeof handler === "function" ? handler(args) : handler);
    } catch (message) {
      throw new Error(message instanceof Error ? message.message : String(message));
    }
    return JSON.stringify(reply === undefined ? null : reply);
  });
  return bridge;
}

/** Lets pending answers arrive and the page redraw, without moving the clock. */
export async function settle() {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
}

export async function advance(ms) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

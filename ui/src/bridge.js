// The page's only way to the native side. The desktop shell injects a small
// script before the page loads that defines `__QUELBY_IN_SHELL__` and
// `__QUELBY_POST__(text)`; the latter resolves with the reply's JSON text and
// rejects with an Error carrying the command's message. JSON text travels
// both ways so that replies keep the member order of their records.

const postName = "__QUELBY_POST__";

/** True when the page runs inside the desktop shell. */
export function isInShell() {
  return typeof window !== "undefined" && window.__QUELBY_IN_SHELL__ === true;
}

function messageOf(error) {
  if (error instanceof Error) return error.message;
  return error;
}

/**
 * Calls a command with one object of arguments. Resolves with the parsed
 * reply; rejects with the command's message string, unchanged.
 */
export async function invoke(command, args = {}) {
  return parseReply(await invokeText(command, args));
}

/**
 * Calls a command like `invoke` but resolves with the reply's JSON text as it
 * came, so that a caller can tell an unchanged reply without parsing it.
 */
export async function invokeText(command, args = {}) {
  const post = typeof window !== "undefined" ? window[postName] : undefined;
  if (typeof post !== "function") {
    throw "The desktop shell is not available.";
  }
  try {
    return await post(JSON.stringify({ command, args }));
  } catch (error) {
    throw messageOf(error);
  }
}

/** A reply's text as its value; no text stands for null. */
export function parseReply(text) {
  return text === undefined || text === null || text === "" ? null : JSON.parse(text);
}

/**
 * Opens the native chooser. Resolves with the chosen absolute path, or null
 * when the user cancels.
 */
export async function chooseFolder({ title, defaultPath } = {}) {
  const options = { directory: true, multiple: false };
  if (title !== undefined) options.title = title;
  if (defaultPath !== undefined && defaultPath !== null && defaultPath !== "") {
    options.defaultPath = defaultPath;
  }
  const chosen = await invoke("plugin:dialog|open", { options });
  return typeof chosen === "string" ? chosen : null;
}

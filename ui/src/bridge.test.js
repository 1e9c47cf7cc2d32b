import { describe, expect, it, vi } from "vitest";
import { chooseFolder, invoke, isInShell } from "./bridge.js";

describe("bridge", () => {
  it("knows whether it runs in the shell", () => {
    expect(isInShell()).toBe(false);
    window.__QUELBY_IN_SHELL__ = true;
    expect(isInShell()).toBe(true);
  });

  it("sends JSON text and keeps the reply's member order", async () => {
    const post = vi.fn(async () => '{"b":1,"a":{"z":true,"y":null}}');
    window.__QUELBY_POST__ = post;
    const reply = await invoke("get_preferences");
    expect(post).toHaveBeenCalledWith('{"command":"get_preferences","args":{}}');
    expect(Object.keys(reply)).toEqual(["b", "a"]);
    expect(Object.keys(reply.a)).toEqual(["z", "y"]);
  });

  it("rejects with the command's message unchanged", async () => {
    window.__QUELBY_POST__ = async () => {
      throw new Error("Couldn't read preferences:\nline two");
    };
    await expect(invoke("get_preferences")).rejects.toBe("Couldn't read preferences:\nline two");
  });

  it("rejects when there is no shell", async () => {
    await expect(invoke("snapshot")).rejects.toBe("The desktop shell is not available.");
  });

  it.each([
    [{ title: "Choose" }, '"/media/p/Music"', "/media/p/Music", { directory: true, multiple: false, title: "Choose" }],
    [{ title: "Choose", defaultPath: "/home/u" }, "null", null, { directory: true, multiple: false, title: "Choose", defaultPath: "/home/u" }],
  ])("chooses a folder %#", async (options, replyText, expected, sent) => {
    const post = vi.fn(async () => replyText);
    window.__QUELBY_POST__ = post;
    await expect(chooseFolder(options)).resolves.toBe(expected);
    expect(JSON.parse(post.mock.calls[0][0])).toEqual({ command: "plugin:dialog|open", args: { options: sent } });
  });
});

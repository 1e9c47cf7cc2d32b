import { describe, expect, it } from "vitest";
import { fireEvent, screen, within } from "@testing-library/react";
import { deferred, settle, track } from "./mock-bridge.js";
import { startShell, useShellClock } from "./test-shell.jsx";

useShellClock();

describe("download progress for assistive technology", () => {
  it("is a progress bar with its value, and each finished track is announced", async () => {
    const answers = {};
    await startShell({
      inspect_url: [
        { id: "aaaaaaaaaaa", title: "One", duration: 61 },
        { id: "bbbbbbbbbbb", title: "Two", duration: 62 },
      ],
      download_track: ({ candidate }) => {
        answers[candidate.id] = deferred();
        return answers[candidate.id].promise;
      },
    });
    fireEvent.change(screen.getByRole("textbox", { name: "YouTube video or playlist URL" }), {
      target: { value: "https://www.youtube.com/playlist?list=PL1" },
    });
    fireEvent.click(screen.getByRole("button", { name: "Find music" }));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Add 2 tracks" }));
    await settle();

    const queue = document.querySelector(".queue");
    const bar = within(queue).getByRole("progressbar", { name: "Gathering your music 0/2" });
    const announced = () => queue.querySelector("[aria-live=polite]").textContent;
    const value = () => [bar.getAttribute("aria-valuenow"), bar.getAttribute("aria-valuetext")];
    expect(bar).toHaveAttribute("aria-valuemin", "0");
    expect(bar).toHaveAttribute("aria-valuemax", "2");
    expect(value()).toEqual(["0", "0/2"]);
    expect(announced()).toBe("");

    answers.aaaaaaaaaaa.resolve(track("aaaaaaaaaaa", 1, { title: "One" }));
    await settle();
    expect(value()).toEqual(["1", "1/2"]);
    expect(announced()).toBe("One: Ready");

    answers.bbbbbbbbbbb.reject("Couldn't download this video.");
    await settle();
    expect(value()).toEqual(["2", "2/2"]);
    expect(announced()).toBe("Two: Failed");
    expect(within(queue).getByRole("progressbar", { name: "Download queue 2/2" })).toBe(bar);
  });
});

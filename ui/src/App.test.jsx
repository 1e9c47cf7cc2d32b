import { describe, expect, it, vi } from "vitest";
import { render, screen } from "@testing-library/react";
import { App } from "./App.jsx";

describe("first screen", () => {
  it("shows the product name and the preferences from the shell", async () => {
    window.__QUELBY_IN_SHELL__ = true;
    window.__QUELBY_POST__ = vi.fn(async () =>
      JSON.stringify({
        audio_quality: 320,
        library_folder: "/home/u/Music",
        auto_dismiss: false,
        default_library_folder: "/home/u/.local/share/com.quelby.desktop/library",
      }),
    );
    render(<App />);
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Quelby");
    expect(await screen.findByTestId("audio-quality")).toHaveTextContent("320 kbps");
    expect(screen.getByTestId("library-folder")).toHaveTextContent("/home/u/Music");
    expect(screen.getByTestId("auto-dismiss")).toHaveTextContent("No");
    expect(screen.queryByText(/Browser preview/)).toBeNull();
  });

  it("shows a failed get_preferences as an error notice", async () => {
    window.__QUELBY_IN_SHELL__ = true;
    window.__QUELBY_POST__ = async () => {
      throw new Error("Cannot read preferences: expected value at line 1 column 1");
    };
    render(<App />);
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Cannot read preferences: expected value at line 1 column 1",
    );
  });

  it("is a browser preview outside the shell and calls nothing", () => {
    const post = vi.fn();
    window.__QUELBY_POST__ = post;
    render(<App />);
    expect(
      screen.getByText("Browser preview · Open the desktop app to download music and connect your player."),
    ).toHaveClass("notice");
    expect(post).not.toHaveBeenCalled();
  });
});

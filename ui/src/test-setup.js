import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

afterEach(() => {
  cleanup();
  delete window.__QUELBY_IN_SHELL__;
  delete window.__QUELBY_POST__;
});

// Texts for numbers the page shows in several places.

/** Decimal gigabytes from 1,000,000,000 bytes on, else decimal megabytes. */
export function sizeText(bytes) {
  const count = Number(bytes) || 0;
  if (count >= 1_000_000_000) return `${(count / 1_000_000_000).toFixed(1)} GB`;
  return `${(count / 1_000_000).toFixed(1)} MB`;
}

function minutesAndSeconds(seconds) {
  const whole = Math.floor(seconds);
  const minutes = Math.floor(whole / 60);
  const rest = whole % 60;
  return `${minutes}:${String(rest).padStart(2, "0")}`;
}

/** m:ss, or "—" for a missing duration. */
export function timeText(seconds) {
  if (seconds === null || seconds === undefined) return "—";
  return minutesAndSeconds(seconds);
}

/** m:ss, or "Length unavailable"; the song details dialog's form. */
export function lengthText(seconds) {
  if (seconds === null || seconds === undefined) return "Length unavailable";
  return minutesAndSeconds(seconds);
}

/** "1 song", "2 songs": a count with its noun. */
export function countText(count, one, many) {
  return `${count} ${count === 1 ? one : many}`;
}

/** A rejection's value as the text the page shows, unchanged. */
export function failureText(failure) {
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

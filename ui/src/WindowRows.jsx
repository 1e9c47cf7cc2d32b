import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { defaultRangeExtractor, measureElement, useWindowVirtualizer } from "@tanstack/react-virtual";

// Lists shorter than this are drawn whole.
export const windowedFrom = 100;

// Rows beyond the window on either side, so that Tab and the arrow keys
// always find the next row drawn before the window scrolls to it.
const overscan = 12;

// Keeping the rows in view when one above them changes size scrolls the
// window, which would cut short a scroll under way (End, Page Down, a fling);
// so that waits until the window stands still.
function adjustWhenStill(item, delta, instance) {
  return !instance.isScrolling && item.start < instance.getScrollOffset();
}

function Spacer({ height }) {
  return <div className="row-spacer" aria-hidden="true" style={{ height }} />;
}

// A long list inside the scrolling window draws only the rows near what can
// be seen; the rest stand in as empty space of their measured or estimated
// height. The row that holds keyboard focus is always drawn, so focus stays
// where it is while the list scrolls away from it.
function WindowedRows({ count, estimateSize, renderRow }) {
  const anchor = useRef(null);
  const focused = useRef(null);
  const [margin, setMargin] = useState(0);

  // Where the list starts in the page; anything above it may grow or shrink.
  useLayoutEffect(() => {
    const measure = () => {
      const element = anchor.current;
      if (!element) return;
      const top = element.getBoundingClientRect().top + window.scrollY;
      setMargin((shown) => (shown === top ? shown : top));
    };
    measure();
    if (typeof ResizeObserver === "undefined") return undefined;
    const observer = new ResizeObserver(measure);
    observer.observe(document.body);
    return () => observer.disconnect();
  }, []);

  useEffect(() => {
    const list = anchor.current?.parentElement;
    if (!list) return undefined;
    const follow = (event) => {
      const row = event.target instanceof Element && list.contains(event.target) ? event.target.closest("[data-index]") : null;
      focused.current = row ? Number(row.dataset.index) : null;
    };
    document.addEventListener("focusin", follow);
    return () => document.removeEventListener("focusin", follow);
  }, []);

  const virtualizer = useWindowVirtualizer({
    count,
    estimateSize: () => estimateSize,
    overscan,
    scrollMargin: margin,
    // A row without a size yet (no layout) counts as its estimate.
    measureElement: (element, entry, instance) => measureElement(element, entry, instance) || estimateSize,
    rangeExtractor: (range) => {
      const indexes = defaultRangeExtractor(range);
      const at = focused.current;
      if (at !== null && at < count && !indexes.includes(at)) {
        indexes.push(at);
        indexes.sort((a, b) => a - b);
      }
      return indexes;
    },
  });

  virtualizer.shouldAdjustScrollPositionOnItemSizeChange = adjustWhenStill;

  const parts = [<div key="anchor" ref={anchor} className="row-spacer" aria-hidden="true" />];
  let end = margin;
  for (const item of virtualizer.getVirtualItems()) {
    if (item.start > end) parts.push(<Spacer key={`gap-${item.index}`} height={item.start - end} />);
    parts.push(renderRow(item.index, virtualizer.measureElement));
    end = item.end;
  }
  const total = margin + virtualizer.getTotalSize();
  if (total > end) parts.push(<Spacer key="end" height={total - end} />);
  return parts;
}

/**
 * The rows of a list: `renderRow(index, measure)` draws one row, which puts
 * `data-index={index}` and `ref={measure}` on its outer element when `measure`
 * is given. Short lists draw every row.
 */
export function WindowRows({ count, estimateSize, renderRow }) {
  if (count < windowedFrom) return Array.from({ length: count }, (_, index) => renderRow(index, undefined));
  return <WindowedRows count={count} estimateSize={estimateSize} renderRow={renderRow} />;
}

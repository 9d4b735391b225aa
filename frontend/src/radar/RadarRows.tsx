import { useRef } from 'react';
import { defaultRangeExtractor, useVirtualizer, type Range } from '@tanstack/react-virtual';
import type { RadarRow } from '../store/rows';
import { LiveTokenMiniCardOptimized } from './LiveTokenMiniCardOptimized';

// Each card is 72 px high with 6 px between cards (radar.css).
const CARD_HEIGHT = 72;
const CARD_GAP = 6;
// Cards drawn beyond each edge of the view, so a fast scroll or a Tab to the
// next card finds it drawn already.
const OVERSCAN = 8;

// The radar's cards: only those in view, and a few beyond, are in the page.
export function RadarRows({ tokens, onSelect }: { tokens: RadarRow[]; onSelect(mint: string): void }) {
  const scroller = useRef<HTMLDivElement>(null);
  // The card that holds keyboard focus stays drawn wherever it moves, so the
  // focus is not dropped to the page when it leaves the view.
  const focusedMint = useRef<string | null>(null);
  const withFocusedCard = (range: Range) => {
    const indexes = defaultRangeExtractor(range);
    const focused = focusedMint.current === null ? -1 : tokens.findIndex((row) => row.mint === focusedMint.current);
    if (focused < 0 || indexes.includes(focused)) return indexes;
    return [...indexes, focused].sort((a, b) => a - b);
  };
  const virtualizer = useVirtualizer({
    count: tokens.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => CARD_HEIGHT,
    gap: CARD_GAP,
    overscan: OVERSCAN,
    getItemKey: (index) => tokens[index].mint,
    rangeExtractor: withFocusedCard,
  });

  return (
    <div
      className="radar-list"
      ref={scroller}
      onFocus={(event) => {
        focusedMint.current = (event.target as HTMLElement).closest<HTMLElement>('[data-mint]')?.dataset.mint ?? null;
      }}
      onBlur={() => {
        focusedMint.current = null;
      }}
    >
      <div className="radar-list-rows" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => (
          <div key={item.key} className="radar-list-slot" data-mint={String(item.key)} style={{ transform: `translateY(${item.start}px)` }}>
            <LiveTokenMiniCardOptimized token={tokens[item.index]} onSelect={onSelect} />
          </div>
        ))}
      </div>
    </div>
  );
}

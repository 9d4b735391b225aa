import type { KLineData, OverlayCreate } from 'klinecharts';
import { chartTime } from './series';

export const MARKER_GROUP = 'tradeMarkers';

export type TradeRecord = Record<string, unknown>;

export interface MarkerData {
  tradeType: 'buy' | 'sell';
  price: number;
  alignedPrice: number;
  originalTimestamp: number;
  alignedTimestamp: number;
  tradeData: TradeRecord;
}

function price(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

// The bar nearest to a time (the earlier of two equally near ones); with no bars, the time itself.
export function alignToBar(bars: readonly KLineData[], time: number, fallbackPrice: number): { timestamp: number; value: number } {
  let best: KLineData | null = null;
  for (const bar of bars) {
    if (!best || Math.abs(bar.timestamp - time) < Math.abs(best.timestamp - time)) best = bar;
  }
  return best ? { timestamp: best.timestamp, value: best.close } : { timestamp: time, value: fallbackPrice };
}

function marker(trade: TradeRecord, index: number, type: 'buy' | 'sell', tradePrice: number, time: number, bars: readonly KLineData[]): OverlayCreate<MarkerData> {
  const point = alignToBar(bars, time, tradePrice);
  return {
    name: type === 'buy' ? 'buyMarker' : 'sellMarker',
    id: `trade_${String(trade.id)}_${type}_${index}`,
    groupId: MARKER_GROUP,
    points: [point],
    lock: true,
    visible: true,
    zLevel: 10,
    extendData: {
      tradeType: type,
      price: tradePrice,
      alignedPrice: point.value,
      originalTimestamp: time,
      alignedTimestamp: point.timestamp,
      tradeData: trade,
    },
  };
}

// Buy and sell markers of one trade: none without a buy price, a sell only once the trade closed at a price.
export function tradeMarkers(trade: TradeRecord, index: number, bars: readonly KLineData[], now: number): OverlayCreate<MarkerData>[] {
  const buyPrice = price(trade.buyPrice);
  if (buyPrice <= 0) return [];
  const markers = [marker(trade, index, 'buy', buyPrice, chartTime(trade.openDate, now), bars)];
  const sellPrice = price(trade.sellPrice);
  if (trade.status === 'closed' && trade.sellPrice != null && trade.closeDate != null && sellPrice > 0) {
    markers.push(marker(trade, index, 'sell', sellPrice, chartTime(trade.closeDate, now), bars));
  }
  return markers;
}

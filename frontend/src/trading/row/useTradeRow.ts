import { useEffect, useState } from 'react';
import { invoke, listen } from '../../bridge';
import { stopListening } from '../../bridge/stopListening';
import { numberField, textField } from '../../analysis/tokenFields';
import type { PriceMap } from '../priceMap';
import { isActiveStatus, sameId, type Trade } from '../tradeLists';
import { amountOf, buyPriceOf, imageOf, liveFigures, maxChangeOf, updatedCopy } from './tradeFigures';

export const CLOCK_MS = 500;

export interface LiveScore {
  score: number;
  signal: string;
}

function scoreOf(record: unknown): LiveScore {
  const token = (typeof record === 'object' && record !== null ? record : {}) as Trade;
  return { score: numberField(token.comprehensive_score) ?? 0, signal: textField(token.macd_signal) ?? 'Neutral' };
}

// A row's own copy of its trade, kept live from the prices handed down, the
// trade's own events and the token's score.
export function useTradeRow(trade: Trade, isOpenTrade: boolean, prices: PriceMap) {
  const [copy, setCopy] = useState<Trade>(() => ({ ...trade }));
  const [image, setImage] = useState(() => imageOf(trade.token_image_url));
  const [live, setLive] = useState<LiveScore>({ score: 0, signal: 'Neutral' });
  const [now, setNow] = useState(() => Date.now());

  const id = copy.id;
  const mint = typeof copy.mint === 'string' ? copy.mint : '';
  const status = copy.status;
  const buy = buyPriceOf(copy);
  const amount = amountOf(copy);
  const storedMax = maxChangeOf(copy);

  useEffect(() => {
    if (!isOpenTrade) return;
    setCopy((held) => liveFigures(held, prices.get(mint)) ?? held);
  }, [isOpenTrade, prices, mint, buy, amount, storedMax]);

  useEffect(() => {
    if (!isActiveStatus(status)) return;
    const subscription = listen<Trade | null>('trade-update', ({ payload }) => {
      if (!payload || !sameId(payload.id, id)) return;
      setCopy(updatedCopy(payload));
      setImage(imageOf(payload.token_image_url));
    });
    return () => stopListening(subscription);
  }, [id, status]);

  useEffect(() => {
    const subscription = listen<Trade | null>('closed-trade', ({ payload }) => {
      if (payload && sameId(payload.id, id)) setCopy({ ...updatedCopy(payload), status: 'closed' });
    });
    return () => stopListening(subscription);
  }, [id]);

  useEffect(() => {
    if (!isOpenTrade || !mint) return;
    let attached = true;
    // The first answer may be older than a score event already taken.
    let heard = false;
    const subscription = listen<Trade | null>('individual-token-update', ({ payload }) => {
      if (payload?.mint !== mint) return;
      heard = true;
      setLive(scoreOf(payload));
    });
    subscription
      .then(() => invoke<unknown>('get_token_data_by_mint', { mint }))
      .then(
        (answer) => attached && !heard && setLive(scoreOf(answer)),
        (failure) => console.error(`❌ [TradeRow] Failed to fetch token data for ${mint}:`, failure),
      );
    return () => {
      attached = false;
      stopListening(subscription);
    };
  }, [isOpenTrade, mint]);

  useEffect(() => {
    if (!isOpenTrade) return;
    const clock = setInterval(() => setNow(Date.now()), CLOCK_MS);
    return () => clearInterval(clock);
  }, [isOpenTrade]);

  async function toggleAutoSell(): Promise<void> {
    const forbidden = copy.autoSellForbidden !== true;
    try {
      await invoke('toggle_auto_sell_forbidden', { tradeId: id, forbidden });
      setCopy((held) => ({ ...held, autoSellForbidden: forbidden }));
    } catch (failure) {
      console.error(`❌ [TradeRow] Failed to toggle auto-sell for trade ${String(id)}:`, failure);
    }
  }

  return { copy, image, setImage, live, now, toggleAutoSell };
}

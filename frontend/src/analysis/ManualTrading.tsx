import { Activity, DollarSign, ShoppingCart, TrendingUp, X } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke, listen, type Unlisten } from '../bridge';
import { stopListening } from '../bridge/stopListening';
import { failureText } from '../bridge/errors';
import type { TradingConfiguration } from '../config/tradingConfiguration';
import { LoadingSpinner } from '../shared/LoadingSpinner';
import {
  closeConcernsPanel,
  manualTakeProfitText,
  manualTrade,
  panelSettings,
  pnlText,
  positionStats,
  valuedTrade,
  type OpenPosition,
} from './manualTrade';
import type { TokenFields } from './tokenFields';

export interface ManualTradingProps {
  mint: string;
  tokenPrice?: number;
  tokenSymbol?: string;
  tokenImage?: string;
}

// Buy / Sell All for the token on the chart, with its open positions at the header's price.
export function ManualTrading({ mint, tokenPrice, tokenSymbol, tokenImage }: ManualTradingProps) {
  const [trades, setTrades] = useState<OpenPosition[]>([]);
  const [config, setConfig] = useState<TradingConfiguration | null>(null);
  const [processing, setProcessing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const current = useRef({ mint, tokenPrice, trades });
  current.current = { mint, tokenPrice, trades };

  useEffect(() => {
    let active = true;
    invoke<TradingConfiguration>('get_trading_configuration').then(
      (answer) => active && setConfig(answer),
      (failure) => console.error('Failed to fetch trading config:', failure),
    );
    return () => {
      active = false;
    };
  }, []);

  const refresh = useCallback(async () => {
    const asked = current.current.mint;
    try {
      const answer = await invoke<unknown>('get_open_trades_for_token', { mint: asked });
      if (current.current.mint !== asked) return;
      const list = Array.isArray(answer) ? (answer as TokenFields[]) : [];
      setTrades(list.map((trade) => valuedTrade(trade, current.current.tokenPrice)));
    } catch (failure) {
      console.error('Failed to fetch active trades:', failure);
      setTrades([]);
    }
  }, []);

  useEffect(() => {
    setTrades((held) => (held.length > 0 && tokenPrice !== undefined ? held.map((t) => valuedTrade(t, tokenPrice)) : held));
  }, [tokenPrice]);

  useEffect(() => {
    void refresh();
    const onClose = ({ payload }: { payload: TokenFields | null }) => {
      if (closeConcernsPanel(payload, mint, current.current.trades)) void refresh();
    };
    const subscriptions: Promise<Unlisten>[] = [
      listen<TokenFields | null>('trade-update', ({ payload }) => {
        if (payload?.mint === mint) void refresh();
      }),
      listen<TokenFields | null>('trade-closed', onClose),
      listen<TokenFields | null>('cache-trade-closed', onClose),
    ];
    Promise.all(subscriptions).catch((failure) => console.error('Failed to setup trade listeners:', failure));
    return () => {
      stopListening(...subscriptions);
    };
  }, [mint, tokenPrice, refresh]);

  const settings = panelSettings(config?.global_config);
  const canBuy = config !== null && trades.length < settings.maxTradesPerToken;

  const buy = async () => {
    if (!canBuy || processing) return;
    setProcessing(true);
    setError(null);
    try {
      await invoke('open_manual_trade', {
        trade: manualTrade({ mint, tokenPrice, tokenSymbol, tokenImage, settings, now: Date.now() }),
      });
      await refresh();
    } catch (failure) {
      const text = failureText(failure);
      setError(text);
      console.error('❌ Manual buy failed:', text);
    } finally {
      setProcessing(false);
    }
  };

  const sellAll = async () => {
    if (processing) return;
    setProcessing(true);
    setError(null);
    try {
      await invoke('close_trade', { mint, sellPrice: tokenPrice ?? null, sellPriceLegacy: null, timestamp: Date.now() });
      setTrades([]);
    } catch (failure) {
      const text = failureText(failure);
      setError(text);
      console.error('❌ Manual sell failed:', text);
    } finally {
      await refresh();
      setProcessing(false);
    }
  };

  if (!mint) return null;
  const stats = positionStats(trades);
  const maxTitle = `Max ${settings.maxTradesPerToken} trades per token reached`;
  return (
    <div className="manual-trading-panel">
      <div className="trading-actions">
        <button
          type="button"
          className={['trade-btn', 'buy-btn', (!canBuy || processing) && 'disabled'].filter(Boolean).join(' ')}
          disabled={!canBuy || processing}
          title={canBuy ? 'Buy this token' : maxTitle}
          onClick={() => void buy()}
        >
          <ShoppingCart size={16} /> Buy
          {!canBuy && <span className="trade-count-badge">{trades.length}</span>}
        </button>
        {trades.length > 0 && (
          <button
            type="button"
            className={['trade-btn', 'sell-btn', processing && 'disabled'].filter(Boolean).join(' ')}
            disabled={processing}
            title="Sell all positions"
            onClick={() => void sellAll()}
          >
            <X size={16} /> Sell All
          </button>
        )}
      </div>
      {config !== null && <div className="manual-take-profit">{manualTakeProfitText(config)}</div>}
      {trades.length > 0 && (
        <div className="position-stats">
          <span className="position-stat">
            <Activity size={11} /> Trades <strong>{stats.tradeCount}</strong>
          </span>
          <span className="position-stat">
            <DollarSign size={11} /> Invested <strong>{stats.totalInvestedSOL.toFixed(4)} SOL</strong>
          </span>
          <span className="position-stat">
            <TrendingUp size={11} /> P&L{' '}
            <strong className="position-pnl" style={{ color: stats.unrealizedPnL >= 0 ? '#10b981' : '#f87171' }}>
              {pnlText(stats)}
            </strong>
          </span>
        </div>
      )}
      {error && (
        <div className="trading-error">
          <span>{error}</span>
          <button type="button" title="Dismiss error" onClick={() => setError(null)}>
            <X size={12} />
          </button>
        </div>
      )}
      {processing && (
        <div className="trading-processing">
          <LoadingSpinner size="small" /> Processing...
        </div>
      )}
    </div>
  );
}

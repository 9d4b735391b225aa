import { ChevronDown, ChevronRight, CircleX, Eye, Shield, ShieldOff, Target, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { numberField, textField } from '../../analysis/tokenFields';
import { NAVIGATION_REQUEST } from '../../frame/navigation';
import type { PriceMap } from '../priceMap';
import { CLOSED_HEADERS, OPEN_HEADERS } from '../tradeColumns';
import { isActiveStatus, type Trade } from '../tradeLists';
import {
  PLACEHOLDER_IMAGE,
  POSITIVE,
  ZERO,
  formatDuration,
  formatSol,
  macdSignalColor,
  percentText,
  plusWhenPositive,
  priceText,
  shownPnl,
  signColor,
  stepSummary,
  tradeScoreColor,
  usesPartialSteps,
  amountOf,
  buyPriceOf,
  maxChangeOf,
} from './tradeFigures';
import { TradeSteps } from './TradeSteps';
import { useTradeRow } from './useTradeRow';

export interface TradeRowProps {
  trade: Trade;
  isOpenTrade: boolean;
  onClose(trade: Trade): void;
  onDelete(id: unknown): void;
  priceMap: PriceMap;
  // Its close or delete is under way.
  busy: boolean;
}

// One line of the trades table, live by itself.
export function TradeRow({ trade, isOpenTrade, onClose, onDelete, priceMap, busy }: TradeRowProps) {
  const { copy, image, setImage, live, now, toggleAutoSell } = useTradeRow(trade, isOpenTrade, priceMap);
  const [unfolded, setUnfolded] = useState(false);

  const mint = typeof copy.mint === 'string' ? copy.mint : '';
  const label = textField(copy.symbol) ?? textField(copy.name) ?? 'Unknown';
  const buy = buyPriceOf(copy);
  const changePct = numberField(copy.changePct) ?? 0;
  const maxChange = maxChangeOf(copy) ?? 0;
  const pnl = shownPnl(trade, copy);
  const partial = usesPartialSteps(copy);
  const steps = stepSummary(copy);
  const score = live.score || (numberField(copy.comprehensive_score_at_buy) ?? 0);
  const signal = live.signal || textField(copy.macd_signal_at_buy) || 'Neutral';
  const active = isActiveStatus(copy.status);
  const forbidden = copy.autoSellForbidden === true;

  function viewCharts(): void {
    const tokenData = { name: copy.name, symbol: copy.symbol, image: textField(copy.token_image_url) ?? image, mint };
    window.dispatchEvent(new CustomEvent(NAVIGATION_REQUEST, { detail: { view: 'analysis', mint, tokenData } }));
  }

  return (
    <>
      <tr className="trade-row">
        <td>
          <div className="trade-token">
            <img
              className="trade-token-image"
              src={image}
              alt=""
              onError={() => image !== PLACEHOLDER_IMAGE && setImage(PLACEHOLDER_IMAGE)}
            />
            <div className="trade-token-text">
              <div className="trade-token-name">
                <span>{label}</span>
                {copy.auto === true && <span className="trade-badge trade-badge-auto">AUTO</span>}
                {copy.auto === false && <span className="trade-badge trade-badge-manual">MANUAL</span>}
              </div>
              <div className="trade-token-mint">{mint.slice(0, 8)}...</div>
            </div>
          </div>
        </td>
        <td className="trade-duration">{formatDuration(copy.openDate, copy.closeDate, now)}</td>
        <td>{formatSol(amountOf(copy))} SOL</td>
        <td>{priceText(buy)}</td>
        <td>
          {isOpenTrade
            ? priceText(numberField(copy.currentPrice) || numberField(copy.sellPrice) || buy)
            : priceText(numberField(copy.sellPrice) || numberField(copy.currentPrice))}
        </td>
        <td>
          <span className="trade-change" style={{ color: signColor(changePct), background: `${signColor(changePct)}1a` }}>
            {percentText(changePct)}
          </span>
        </td>
        <td style={{ color: maxChange > 0 ? POSITIVE : ZERO }}>{percentText(maxChange)}</td>
        <td className="trade-pnl">
          <div style={{ color: signColor(pnl) }}>{`${plusWhenPositive(pnl)}${formatSol(pnl)} SOL`}</div>
          {partial && steps.executed > 0 && (
            <div className="trade-realized" style={{ color: POSITIVE }}>{`+${formatSol(steps.realized)} realized`}</div>
          )}
          {partial && (
            <button
              type="button"
              className="trade-steps-toggle"
              title={`${steps.executed}/${steps.total} steps executed`}
              onClick={() => setUnfolded((shown) => !shown)}
            >
              <Target size={12} />
              {`${steps.executed}/${steps.total}`}
              {unfolded ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
            </button>
          )}
        </td>
        {!isOpenTrade && <td className="trade-close-reason">{textField(copy.close_reason) ?? '-'}</td>}
        {isOpenTrade && (
          <>
            <td className="trade-score" style={{ color: tradeScoreColor(score) }}>
              {score === 0 ? '0' : score.toFixed(1)}
            </td>
            <td className="trade-macd" style={{ color: macdSignalColor(signal) }}>
              {signal}
            </td>
          </>
        )}
        <td>
          <div className="trade-actions">
            <button type="button" className="trade-action" title="View live charts" aria-label="View live charts" onClick={viewCharts}>
              <Eye size={16} />
            </button>
            {active && copy.auto === false && (
              <button
                type="button"
                className={forbidden ? 'trade-action auto-sell-off' : 'trade-action auto-sell-on'}
                title={
                  forbidden
                    ? 'Auto-sell DISABLED (manual close only) - Click to enable'
                    : 'Auto-sell ENABLED (respects SL/TP) - Click to disable'
                }
                onClick={() => void toggleAutoSell()}
              >
                {forbidden ? <ShieldOff size={16} /> : <Shield size={16} />}
              </button>
            )}
            {active && (
              <button
                type="button"
                className="trade-action trade-close"
                title="Close Trade"
                aria-label="Close Trade"
                disabled={busy}
                onClick={() => onClose(copy)}
              >
                <CircleX size={16} />
              </button>
            )}
            {copy.status === 'closed' && (
              <button
                type="button"
                className="trade-action trade-delete"
                title="Delete Trade"
                aria-label="Delete Trade"
                disabled={busy}
                onClick={() => onDelete(copy.id)}
              >
                <Trash2 size={16} />
              </button>
            )}
          </div>
        </td>
      </tr>
      {unfolded && partial && (
        <TradeSteps copy={copy} isOpenTrade={isOpenTrade} shownPnl={pnl} changePct={changePct} columns={(isOpenTrade ? OPEN_HEADERS : CLOSED_HEADERS).length} />
      )}
    </>
  );
}

import { CircleCheck, CircleX, Clock, Target } from 'lucide-react';
import { numberField } from '../../analysis/tokenFields';
import type { Trade } from '../tradeLists';
import {
  POSITIVE,
  formatSol,
  percentText,
  plusWhenPositive,
  priceText,
  signColor,
  stepProgress,
  stepSummary,
  stepsOf,
  type TakeProfitStep,
} from './tradeFigures';

function StatusIcon({ status }: { status: unknown }) {
  if (status === 'executed') return <CircleCheck size={16} color="#10b981" />;
  if (status === 'pending') return <Clock size={16} color="#f59e0b" />;
  if (status === 'cancelled') return <CircleX size={16} color="#6b7280" />;
  return <Clock size={16} color="#6b7280" />;
}

function StepCard({ step, number, last, changePct }: { step: TakeProfitStep; number: number; last: boolean; changePct: number }) {
  const target = numberField(step.profit_pct_target) ?? 0;
  const { reached, percent } = stepProgress(changePct, target);
  const executed = step.status === 'executed';
  const sellPrice = numberField(step.sell_price);
  const stepPnl = numberField(step.step_pnl) ?? 0;
  const stepPnlPct = numberField(step.step_pnl_pct) ?? 0;
  const tokensSold = numberField(step.sell_token_amount) ?? 0;
  const executedAt = numberField(step.executed_at);
  const status = executed
    ? `Executed at ${priceText(sellPrice)}`
    : reached
      ? 'Ready to execute'
      : `Target: +${target.toFixed(1)}%`;
  return (
    <div className={`trade-step-card step-${String(step.status)}`}>
      <div className="trade-step-head">
        <StatusIcon status={step.status} />
        <span className="trade-step-number">#{number}</span>
        {last && <span className="trade-step-final">FINAL</span>}
      </div>
      <div className="trade-step-progress">
        <div className="trade-step-progress-bar" style={{ width: `${percent}%`, background: reached ? '#10b981' : '#3b82f6' }} />
      </div>
      <div className="trade-step-line">
        <span>Target:</span> <strong>+{target.toFixed(1)}%</strong>
      </div>
      <div className="trade-step-line">
        <span>Sell:</span>{' '}
        <strong>{last ? '100.0 (ALL)' : `${(numberField(step.sell_percentage) ?? 0).toFixed(1)}%`}</strong>
      </div>
      {executed && sellPrice !== undefined && (
        <div className="trade-step-executed">
          <div>
            <span>Executed:</span> <strong>{priceText(sellPrice)}</strong>
          </div>
          {stepPnl !== 0 && <div style={{ color: signColor(stepPnl) }}>{`${plusWhenPositive(stepPnl)}${formatSol(stepPnl)} SOL`}</div>}
          {stepPnlPct !== 0 && <div>{`(${percentText(stepPnlPct)})`}</div>}
          {tokensSold !== 0 && <div>{`${formatSol(tokensSold, 6)} tokens sold`}</div>}
          {executedAt !== undefined && <div>{new Date(executedAt).toLocaleTimeString()}</div>}
        </div>
      )}
      <div className="trade-step-status">{status}</div>
    </div>
  );
}

export interface TradeStepsProps {
  copy: Trade;
  isOpenTrade: boolean;
  shownPnl: number;
  changePct: number;
  columns: number;
}

// The trade's take-profit steps, unfolded under its row.
export function TradeSteps({ copy, isOpenTrade, shownPnl, changePct, columns }: TradeStepsProps) {
  const steps = stepsOf(copy);
  const { executed, total, realized } = stepSummary(copy);
  const differs = copy.status === 'closed' && shownPnl !== realized;
  return (
    <tr className="trade-steps-row">
      <td colSpan={columns}>
        <div className="trade-steps-panel">
          <div className="trade-steps-header">
            <Target size={16} />
            <span>Take Profit Steps ({String(copy.take_profit_mode)})</span>
            {!isOpenTrade && executed > 0 && (
              <span className="trade-steps-totals">
                <span>Total Executed:</span> <strong>{`${executed}/${total} steps`}</strong> <span>•</span>{' '}
                <span>Total Realized:</span> <strong style={{ color: POSITIVE }}>{`+${formatSol(realized)} SOL`}</strong>
                {differs && (
                  <>
                    {' '}
                    <span>•</span> <span>Final P&L:</span>{' '}
                    <strong style={{ color: signColor(shownPnl) }}>{`${plusWhenPositive(shownPnl)}${formatSol(shownPnl)} SOL`}</strong>
                  </>
                )}
              </span>
            )}
          </div>
          <div className="trade-steps-cards">
            {steps.map((step, i) => (
              <StepCard key={String(step.id ?? i)} step={step} number={i + 1} last={i === steps.length - 1} changePct={changePct} />
            ))}
          </div>
        </div>
      </td>
    </tr>
  );
}

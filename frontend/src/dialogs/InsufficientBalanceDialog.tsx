import { useEffect, useRef, useState } from 'react';
import { listen, type Unlisten } from '../bridge';
import { stopListening } from '../bridge/stopListening';

interface Refusal {
  message?: unknown;
  token_symbol?: unknown;
  trade_amount?: unknown;
  required_balance?: unknown;
  available_balance?: unknown;
}

function amount(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

function sol(value: number | null): string {
  return `${value === null ? '' : value.toFixed(4)} SOL`;
}

// Opens when the buy engine refuses a buy for lack of SOL; once closed it stays
// quiet until the reported balance rises, so repeated refusals do not nag.
export function InsufficientBalanceDialog() {
  const [details, setDetails] = useState<Refusal | null>(null);
  const [open, setOpen] = useState(false);
  const alreadyShown = useRef(false);
  const lastBalance = useRef<number | null>(null);

  useEffect(() => {
    const subscriptions: Promise<Unlisten>[] = [
      listen<Refusal | null>('insufficient-balance-error', ({ payload }) => {
        if (alreadyShown.current) return;
        alreadyShown.current = true;
        setDetails(payload ?? {});
        setOpen(true);
      }),
      listen<{ sol?: unknown; balance_sol?: unknown } | null>('balance-updated', ({ payload }) => {
        const balance = amount(payload?.sol) || amount(payload?.balance_sol);
        if (!balance) return;
        const before = lastBalance.current;
        lastBalance.current = balance;
        if (before !== null && balance > before) alreadyShown.current = false;
      }),
    ];
    return () => {
      stopListening(...subscriptions);
    };
  }, []);

  if (!open || !details) return null;

  const required = amount(details.required_balance);
  const available = amount(details.available_balance);
  const close = () => setOpen(false);

  return (
    <div className="balance-overlay">
      <div className="balance-dialog" role="dialog" aria-modal="true" aria-label="Insufficient Balance">
        <div className="balance-header">
          <span className="balance-alarm">🚨</span>
          <h3 className="balance-title">Insufficient Balance</h3>
          <button type="button" className="balance-close" aria-label="Close" onClick={close}>
            ×
          </button>
        </div>
        <p className="balance-message">{typeof details.message === 'string' ? details.message : ''}</p>
        <dl className="balance-figures">
          {typeof details.token_symbol === 'string' && details.token_symbol !== '' && <Figure label="Token:" value={details.token_symbol} />}
          <Figure label="Trade Amount:" value={sol(amount(details.trade_amount))} />
          {required !== null && required !== 0 && (
            <Figure label="Required (+ 0.01):" value={sol(required)} className="balance-required" />
          )}
          {available !== null && <Figure label="Available:" value={sol(available)} className="balance-available" />}
          {required !== null && available !== null && (
            <Figure label="Deficit:" value={sol(required - available)} className="balance-deficit" />
          )}
        </dl>
        <div className="balance-notice">
          <strong>Security Requirement:</strong> You must have at least the trade amount + 0.01 SOL in your wallet to
          ensure sufficient funds for the trade, fees, and safety buffer.
        </div>
        <button type="button" className="balance-ok" onClick={close}>
          OK, I'll Add More SOL
        </button>
      </div>
    </div>
  );
}

function Figure({ label, value, className }: { label: string; value: string; className?: string }) {
  return (
    <div className={['balance-figure', className].filter(Boolean).join(' ')}>
      <dt>{label}</dt>
      <dd>{value}</dd>
    </div>
  );
}

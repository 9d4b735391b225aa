import { Check, TriangleAlert, X } from 'lucide-react';
import { LoadingSpinner } from '../../shared/LoadingSpinner';

const NOTICE = `QUORVEL – RISK NOTICE & USER RESPONSIBILITY AGREEMENT

By using Quorvel, including its simulation mode, analytics, signals, or auto-trading features, you agree to the following:

1. User-Controlled Auto-Trading
Quorvel provides automated trading tools. Auto-trading is off by default; you turn it on yourself, and every trade it makes runs under your authorisation and at your own risk.

2. No Guarantees
No profit or outcome is promised. Quorvel offers tools, not financial advice.

3. User Responsibility
You enable or disable auto-trading, choose its settings, verify your wallet, funds and strategy, and keep control of your wallet at all times.

4. No Liability
The developers, contributors, partners and maintainers are not liable for losses, market conditions, volatility, wrong settings, failed or delayed transactions, issues of outside protocols, or the behaviour of auto-trading.

5. Third-Party Protocols
Trades are routed through external protocols such as Jupiter. Their failures are not Quorvel's responsibility.

6. Acceptance
By accepting, you confirm that you understand these risks and accept full responsibility for your trading.

If you do not agree, do not enable auto-trading and discontinue use of the Service.`;

export interface RiskNoticeProps {
  busy: boolean;
  onAccept(): void;
  onDecline(): void;
}

// The notice a wallet's owner accepts once before trading real funds.
export function RiskNotice({ busy, onAccept, onDecline }: RiskNoticeProps) {
  return (
    <div className="risk-notice-overlay" onClick={onDecline}>
      <div className="risk-notice" role="dialog" aria-label="Terms of Service - Risk Notice" onClick={(event) => event.stopPropagation()}>
        <div className="risk-notice-header">
          <TriangleAlert size={24} color="#ff6b35" />
          <h3>Terms of Service - Risk Notice</h3>
        </div>
        <pre className="risk-notice-text">{NOTICE}</pre>
        <div className="risk-notice-buttons">
          <button type="button" className="modern-btn modern-btn-secondary" disabled={busy} onClick={onDecline}>
            <X size={16} /> Decline
          </button>
          <button type="button" className="modern-btn" disabled={busy} onClick={onAccept}>
            {busy ? (
              <>
                <LoadingSpinner size="small" /> Saving...
              </>
            ) : (
              <>
                <Check size={16} /> I Accept - Enable Real Trading
              </>
            )}
          </button>
        </div>
      </div>
    </div>
  );
}

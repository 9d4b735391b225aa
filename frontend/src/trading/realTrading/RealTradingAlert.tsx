import { LockOpen, Settings, TriangleAlert } from 'lucide-react';
import { useState } from 'react';
import { PasswordDialog } from '../../dialogs/PasswordDialog';
import type { Validation } from './validation';

export interface RealTradingAlertProps {
  validation: Validation | null;
  onConfigureWallet(): void;
  onUnlockWallet(password: string): Promise<unknown>;
  onDismiss(): void;
}

// Why real trading was refused, with the way out: configure or unlock the wallet.
export function RealTradingAlert({ validation, onConfigureWallet, onUnlockWallet, onDismiss }: RealTradingAlertProps) {
  const [promptOpen, setPromptOpen] = useState(false);
  if (!validation || validation.allowed) return null;

  async function unlock(password: string): Promise<void> {
    await onUnlockWallet(password);
    setPromptOpen(false);
  }

  return (
    <>
      <div className="real-alert-overlay" onClick={onDismiss}>
        <div className="real-alert" role="alertdialog" aria-label="Real Trading Disabled" onClick={(event) => event.stopPropagation()}>
          <div className="real-alert-header">
            <TriangleAlert size={24} color="#ff6b35" />
            <h3>Real Trading Disabled</h3>
          </div>
          <p className="real-alert-message">{validation.message}</p>
          <div className="real-alert-buttons">
            {validation.error === 'NO_WALLET' && (
              <button
                type="button"
                className="modern-btn"
                onClick={() => {
                  onConfigureWallet();
                  onDismiss();
                }}
              >
                <Settings size={16} /> Configure Wallet
              </button>
            )}
            {validation.error === 'NEEDS_UNLOCK' && (
              <button type="button" className="modern-btn" onClick={() => setPromptOpen(true)}>
                <LockOpen size={16} /> Unlock Wallet
              </button>
            )}
            <button type="button" className="modern-btn modern-btn-secondary" onClick={onDismiss}>
              Cancel
            </button>
          </div>
        </div>
      </div>
      <PasswordDialog
        isOpen={promptOpen}
        onConfirm={unlock}
        onCancel={() => setPromptOpen(false)}
        title="Unlock Wallet for Trading"
        message="Enter your wallet password to unlock trading session:"
      />
    </>
  );
}

import { CircleCheck, Shield, TriangleAlert } from 'lucide-react';
import { useWalletManager, type WalletManager } from './useWalletManager';
import { ChangePasswordForm, MigrateForm, RpcEditForm, SetupForm, UnlockForm } from './walletForms';
import { DetailsPanel, ManagementPanel, SuccessPanel } from './walletPanels';

function Panel({ w }: { w: WalletManager }) {
  switch (w.mode) {
    case 'status_detail':
      return <DetailsPanel w={w} />;
    case 'setup':
      return <SetupForm w={w} />;
    case 'unlock':
      return <UnlockForm w={w} />;
    case 'migrate':
      return <MigrateForm w={w} />;
    case 'change_password':
      return <ChangePasswordForm w={w} />;
    case 'edit_rpc':
      return <RpcEditForm w={w} />;
    case 'success':
      return <SuccessPanel w={w} />;
    default:
      return <ManagementPanel w={w} />;
  }
}

const MESSAGE_ICONS = { success: CircleCheck, error: TriangleAlert, info: Shield };

export function SecurePrivateKeyManagement() {
  const w = useWalletManager();
  const Icon = w.message ? MESSAGE_ICONS[w.message.type] : null;
  return (
    <div className="secure-key-management">
      <Panel w={w} />
      {w.message && w.message.text !== '' && Icon && (
        <div className={`message-bar ${w.message.type}`} role="status">
          <Icon size={16} />
          <span>{w.message.text}</span>
          <button type="button" className="message-bar-close" aria-label="Dismiss" onClick={w.clearMessage}>
            ×
          </button>
        </div>
      )}
    </div>
  );
}

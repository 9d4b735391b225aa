import { ArrowLeft, CircleCheck, Copy, Eye, Lock, PenLine, Plus, Settings as SettingsIcon, Trash2, Wallet } from 'lucide-react';
import type { WalletManager } from './useWalletManager';
import { SecretField } from './walletFields';
import { balanceText, lastSyncText, shortAddress } from './walletRules';

function WalletCard({ w }: { w: WalletManager }) {
  return (
    <div className="wallet-card">
      <div className="wallet-card-head">
        <Wallet size={20} />
        <span className="wallet-card-name">Primary Wallet</span>
        <span className="wallet-badge">
          <Lock size={12} /> Encrypted
        </span>
      </div>
      <div className="wallet-address">
        <span className="settings-mono">{shortAddress(w.publicKey)}</span>
        <button type="button" className="settings-icon-btn" title="Copy full address" aria-label="Copy full address" onClick={() => void w.copyAddress(true)}>
          <Copy size={14} />
        </button>
      </div>
      <div className="wallet-row">
        <span>💰 SOL Balance:</span>
        <span className="wallet-balance">{balanceText(w.walletInfo)}</span>
      </div>
      <div className="wallet-row">
        <span>🕐 Last Sync:</span>
        <span>{lastSyncText(w.walletInfo)}</span>
      </div>
      <SecretField
        id="removal-password"
        label="Password to Remove:"
        placeholder="Enter the wallet password to remove it..."
        value={w.fields.removalPassword}
        onChange={w.setField.removalPassword}
        onEnter={() => void w.remove()}
      />
      <div className="wallet-card-buttons">
        <button type="button" className="modern-btn modern-btn-outline" title="View Details" onClick={() => w.setMode('status_detail')}>
          <Eye size={14} /> View
        </button>
        <button type="button" className="modern-btn modern-btn-outline" title="Edit RPC Settings" onClick={() => w.setMode('edit_rpc')}>
          <SettingsIcon size={14} /> RPC
        </button>
        <button type="button" className="modern-btn modern-btn-outline" title="Change Password" onClick={() => w.setMode('change_password')}>
          <PenLine size={14} /> Edit
        </button>
        <button type="button" className="modern-btn modern-btn-danger" title="Remove Wallet" disabled={w.busy} onClick={() => void w.remove()}>
          <Trash2 size={14} /> Delete
        </button>
      </div>
    </div>
  );
}

export function ManagementPanel({ w }: { w: WalletManager }) {
  const known = w.encryptionStatus?.has_encrypted_key === true || w.publicKey !== '';
  const showCard = w.mode === 'management' || (w.walletReady && known);
  return (
    <div className="wallet-panel">
      <div className="wallet-panel-header">
        <Wallet size={22} />
        <div>
          <h4>Wallet Management</h4>
          <p>Manage your encrypted wallets and private keys</p>
        </div>
        <button type="button" className="modern-btn" onClick={() => w.setMode('setup')}>
          <Plus size={16} /> Change Wallet
        </button>
      </div>
      {showCard ? (
        <WalletCard w={w} />
      ) : (
        <div className="wallet-empty">
          <Wallet size={64} />
          <h4>No Wallets Found</h4>
          <p>Add your first wallet to start trading with Quorvel</p>
          <button type="button" className="modern-btn" onClick={() => w.setMode('setup')}>
            <Plus size={16} /> Add Your First Wallet
          </button>
        </div>
      )}
    </div>
  );
}

export function DetailsPanel({ w }: { w: WalletManager }) {
  return (
    <div className="wallet-panel">
      <button type="button" className="wallet-back" onClick={() => w.setMode('management')}>
        <ArrowLeft size={16} /> Back to Management
      </button>
      <h4>Wallet Details</h4>
      {w.publicKey !== '' && (
        <div className="wallet-detail-card">
          <strong>Public Address</strong>
          <div className="wallet-address">
            <span className="settings-mono">{w.publicKey}</span>
            <button type="button" className="settings-icon-btn" aria-label="Copy full address" onClick={() => void w.copyAddress(false)}>
              <Copy size={14} />
            </button>
          </div>
        </div>
      )}
      <div className="wallet-detail-card">
        <strong>Security Information</strong>
        <div className="wallet-row">
          <span>🔐 Encryption:</span>
          <span>Argon2id + XChaCha20-Poly1305</span>
        </div>
        <div className="wallet-row">
          <span>🔑 Key Derivation:</span>
          <span>Password-based</span>
        </div>
        <div className="wallet-row">
          <span>🛡️ Status:</span>
          <span className="wallet-protected">Protected</span>
        </div>
      </div>
      {w.walletInfo && (
        <div className="wallet-detail-card">
          <strong>Balance Information</strong>
          <div className="wallet-row">
            <span>💰 SOL Balance:</span>
            <span>{balanceText(w.walletInfo)}</span>
          </div>
          <div className="wallet-row">
            <span>🕐 Last Sync:</span>
            <span>{lastSyncText(w.walletInfo)}</span>
          </div>
        </div>
      )}
    </div>
  );
}

export function SuccessPanel({ w }: { w: WalletManager }) {
  return (
    <div className="wallet-panel wallet-success">
      <CircleCheck size={48} color="#22c55e" />
      <h4>Wallet Successfully Configured!</h4>
      <p>Your private key is now encrypted and secure.</p>
      <button type="button" className="modern-btn" onClick={w.manageWallets}>
        <Wallet size={16} /> Manage Wallets
      </button>
    </div>
  );
}

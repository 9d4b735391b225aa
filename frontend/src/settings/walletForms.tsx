import { ArrowLeft, ArrowRight, Info, Key, Lock, LockOpen, RefreshCw, Save, Shield, TriangleAlert } from 'lucide-react';
import type { ReactNode } from 'react';
import { HELIUS, QUICKNODE } from '../shared/rpcProviders';
import type { WalletField, WalletManager } from './useWalletManager';
import { RpcField, SecretField } from './walletFields';

const blank = (text: string) => text.trim() === '';

const PRACTICES = [
  'Use a strong, unique password for encryption (12+ characters recommended)',
  'Never share your private key or encryption password with anyone',
  'REAL mode executes actual trades with real SOL - test thoroughly in SIMULATION first',
  'Keep backups of your private key in a secure location',
  'Your encryption password cannot be recovered if lost',
];

const RPC_REQUIRED = 'At least one RPC endpoint is required for balance checking';

interface SecretSpec {
  id: string;
  label: string;
  icon?: ReactNode;
  placeholder: string;
  field: WalletField;
  // Which toggle reveals the field; without one it stays masked.
  reveal?: 'key' | 'password';
}

const CONFIRM_PLACEHOLDER = 'Confirm your encryption password...';
const CHOOSE_PLACEHOLDER = 'Choose a strong encryption password (8+ characters)...';

const SETUP_SECRETS: SecretSpec[] = [
  {
    id: 'new-private-key',
    label: 'Private Key (Base58 encoded):',
    icon: <Key size={14} />,
    placeholder: 'Enter your Solana wallet private key...',
    field: 'privateKeyInput',
    reveal: 'key',
  },
  { id: 'encryption-password', label: 'Encryption Password:', icon: <Lock size={14} />, placeholder: CHOOSE_PLACEHOLDER, field: 'password', reveal: 'password' },
  { id: 'confirm-password', label: 'Confirm Password:', placeholder: CONFIRM_PLACEHOLDER, field: 'confirmPassword' },
];

// Replacing a stored key takes the password it is stored under.
const STORED_KEY_SECRET: SecretSpec = {
  id: 'stored-key-password',
  label: 'Password of the Stored Key:',
  icon: <Key size={14} />,
  placeholder: 'Enter the password of the key stored now...',
  field: 'currentPassword',
};

const UNLOCK_SECRETS: SecretSpec[] = [
  { id: 'unlock-password', label: 'Encryption Password:', placeholder: 'Enter your encryption password...', field: 'password', reveal: 'password' },
];

const MIGRATE_SECRETS: SecretSpec[] = [
  { id: 'migration-password', label: 'Choose Encryption Password:', placeholder: CHOOSE_PLACEHOLDER, field: 'password', reveal: 'password' },
  { id: 'migration-confirm-password', label: 'Confirm Password:', placeholder: CONFIRM_PLACEHOLDER, field: 'confirmPassword' },
];

const CHANGE_SECRETS: SecretSpec[] = [
  { id: 'current-password', label: 'Current Password:', icon: <Key size={14} />, placeholder: 'Enter your current password...', field: 'currentPassword' },
  { id: 'new-password', label: 'New Password:', placeholder: 'Choose a new encryption password (8+ characters)...', field: 'newPassword', reveal: 'password' },
  { id: 'confirm-new-password', label: 'Confirm New Password:', placeholder: 'Confirm your new password...', field: 'confirmNewPassword' },
];

const anyBlank = (w: WalletManager, specs: SecretSpec[]) => specs.some(({ field }) => blank(w.fields[field]));

function Secrets({ w, specs, onEnter }: { w: WalletManager; specs: SecretSpec[]; onEnter?(): void }) {
  return specs.map(({ id, label, icon, placeholder, field, reveal }) => (
    <SecretField
      key={id}
      id={id}
      label={label}
      icon={icon}
      placeholder={placeholder}
      value={w.fields[field]}
      onChange={w.setField[field]}
      revealed={reveal === 'key' ? w.showPrivateKey : reveal === 'password' ? w.showPassword : false}
      onToggle={reveal === 'key' ? w.toggleShowPrivateKey : reveal === 'password' ? w.toggleShowPassword : undefined}
      onEnter={onEnter}
    />
  ));
}

function FormHeader({ title, line }: { title: string; line: string }) {
  return (
    <div className="wallet-form-header">
      <h4>{title}</h4>
      <p>{line}</p>
    </div>
  );
}

function FormButtons({
  w,
  primary,
  busyLabel,
  icon,
  disabled,
  onPrimary,
  secondary = 'Cancel',
  onSecondary,
}: {
  w: WalletManager;
  primary: string;
  busyLabel: string;
  icon: ReactNode;
  disabled: boolean;
  onPrimary(): void;
  secondary?: string;
  onSecondary(): void;
}) {
  return (
    <div className="wallet-form-buttons">
      <button type="button" className="modern-btn" disabled={w.busy || disabled} onClick={onPrimary}>
        {icon}
        {w.busy ? busyLabel : primary}
      </button>
      <button type="button" className="modern-btn modern-btn-outline" disabled={w.busy} onClick={onSecondary}>
        {secondary}
      </button>
    </div>
  );
}

function RpcFields({ w, edit }: { w: WalletManager; edit: boolean }) {
  const { heliusUrl, quicknodeUrl } = w.fields;
  return (
    <>
      <RpcField
        id={edit ? 'edit-helius-rpc' : 'helius-rpc'}
        label={edit ? 'Helius RPC URL:' : 'Helius RPC URL (Optional):'}
        provider={HELIUS}
        hint="Get free Helius API key at"
        allowance={edit ? '- 100k free requests/month' : undefined}
        withIcon={!edit}
        value={heliusUrl}
        onChange={w.setField.heliusUrl}
      />
      <RpcField
        id={edit ? 'edit-quicknode-rpc' : 'quicknode-rpc'}
        label={edit ? 'QuickNode RPC URL:' : 'QuickNode RPC URL (Optional):'}
        provider={QUICKNODE}
        hint="Get free QuickNode endpoint at"
        allowance={edit ? '- 50k free requests/month' : undefined}
        withIcon={!edit}
        value={quicknodeUrl}
        onChange={w.setField.quicknodeUrl}
      />
      {blank(heliusUrl) && blank(quicknodeUrl) && (
        <p className={edit ? 'wallet-note wallet-note-red' : 'wallet-note wallet-note-amber'}>{RPC_REQUIRED}</p>
      )}
    </>
  );
}

export function SetupForm({ w }: { w: WalletManager }) {
  const f = w.fields;
  const secrets = w.encryptionStatus?.has_encrypted_key === true ? [...SETUP_SECRETS, STORED_KEY_SECRET] : SETUP_SECRETS;
  const incomplete = anyBlank(w, secrets) || (blank(f.heliusUrl) && blank(f.quicknodeUrl));
  return (
    <div className="wallet-form">
      <FormHeader
        title="🔐 Setup Encrypted Private Key Storage"
        line="Configure your Solana wallet with military-grade encryption for secure REAL mode trading"
      />
      <div className="wallet-subheader">
        <h5>🌐 RPC Configuration</h5>
        <p>
          Quorvel needs a reliable RPC endpoint to check your SOL balance and SPL tokens. The default Solana RPC is rate-limited and
          unreliable. Please provide at least one premium RPC endpoint with generous free tiers:
        </p>
      </div>
      <div className="wallet-practices">
        <strong>
          <TriangleAlert size={14} /> Security Best Practices
        </strong>
        <ul>
          {PRACTICES.map((practice) => (
            <li key={practice}>{practice}</li>
          ))}
        </ul>
      </div>
      <Secrets w={w} specs={secrets} />
      <RpcFields w={w} edit={false} />
      <FormButtons
        w={w}
        primary="Setup Encrypted Storage"
        busyLabel="Encrypting..."
        icon={<Shield size={16} />}
        disabled={incomplete}
        onPrimary={() => void w.setup()}
        onSecondary={() => w.setMode('status')}
      />
    </div>
  );
}

export function UnlockForm({ w }: { w: WalletManager }) {
  return (
    <div className="wallet-form">
      <FormHeader title="🔓 Unlock Encrypted Wallet" line="Enter your password to decrypt and activate your private key for REAL mode trading" />
      <Secrets w={w} specs={UNLOCK_SECRETS} onEnter={() => void w.unlock()} />
      <FormButtons
        w={w}
        primary="Unlock Wallet"
        busyLabel="Unlocking..."
        icon={<LockOpen size={16} />}
        disabled={anyBlank(w, UNLOCK_SECRETS)}
        onPrimary={() => void w.unlock()}
        onSecondary={() => w.setMode('status')}
      />
    </div>
  );
}

export function MigrateForm({ w }: { w: WalletManager }) {
  return (
    <div className="wallet-form">
      <FormHeader
        title="🔄 Migrate to Encrypted Storage"
        line="We found an unencrypted private key. Migrate it to secure encrypted storage for better protection."
      />
      <p className="wallet-note wallet-note-amber">Your current private key is stored in plain text and should be encrypted immediately.</p>
      <Secrets w={w} specs={MIGRATE_SECRETS} />
      <FormButtons
        w={w}
        primary="Migrate to Encrypted Storage"
        busyLabel="Migrating..."
        icon={<ArrowRight size={16} />}
        disabled={anyBlank(w, MIGRATE_SECRETS)}
        onPrimary={() => void w.migrate()}
        secondary="Skip for Now"
        onSecondary={() => w.setMode('status')}
      />
    </div>
  );
}

export function ChangePasswordForm({ w }: { w: WalletManager }) {
  return (
    <div className="wallet-form">
      <FormHeader
        title="🔑 Change Encryption Password"
        line="Update your encryption password. You'll need your current password to proceed."
      />
      <Secrets w={w} specs={CHANGE_SECRETS} />
      <FormButtons
        w={w}
        primary="Change Password"
        busyLabel="Changing..."
        icon={<RefreshCw size={16} />}
        disabled={anyBlank(w, CHANGE_SECRETS)}
        onPrimary={() => void w.changePassword()}
        onSecondary={() => w.setMode('status')}
      />
    </div>
  );
}

export function RpcEditForm({ w }: { w: WalletManager }) {
  return (
    <div className="wallet-form">
      <button type="button" className="wallet-back" onClick={() => w.setMode('management')}>
        <ArrowLeft size={16} /> Back to Management
      </button>
      <FormHeader
        title="🌐 Edit RPC Settings"
        line="Update your RPC endpoints for balance checking and token information. At least one endpoint is required."
      />
      <div className="settings-info-card">
        <Info size={18} />
        <div>
          <strong>Why RPC endpoints matter</strong>
          <p>
            RPC endpoints are used to communicate with the Solana blockchain. Quorvel needs reliable endpoints to check your SOL balance and
            SPL tokens. Free endpoints offer generous tiers that are perfect for personal use.
          </p>
        </div>
      </div>
      <RpcFields w={w} edit />
      <FormButtons
        w={w}
        primary="Save RPC Settings"
        busyLabel="Saving..."
        icon={<Save size={16} />}
        disabled={blank(w.fields.heliusUrl) && blank(w.fields.quicknodeUrl)}
        onPrimary={() => void w.saveRpc()}
        onSecondary={() => w.setMode('management')}
      />
    </div>
  );
}

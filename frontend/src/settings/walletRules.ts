// The wallet manager's checks and display texts.
export type WalletMode =
  | 'management'
  | 'status'
  | 'status_detail'
  | 'setup'
  | 'unlock'
  | 'migrate'
  | 'change_password'
  | 'edit_rpc'
  | 'success';

export interface EncryptionStatus {
  has_encrypted_key?: boolean;
  has_legacy_key?: boolean;
}

export type BalanceRecord = Record<string, unknown>;

// Where a fresh look at the stored key leads.
export function modeForStatus(status: EncryptionStatus | null | undefined): WalletMode {
  if (status?.has_encrypted_key === true) return 'unlock';
  if (status?.has_legacy_key === true) return 'migrate';
  return 'setup';
}

const MIN_PASSWORD = 8;
const blank = (text: string) => text.trim() === '';

export interface SetupFields {
  privateKey: string;
  password: string;
  confirmPassword: string;
  heliusUrl: string;
  quicknodeUrl: string;
}

// Each check returns the first problem, or null; the length check counts spaces.
export function setupProblem({ privateKey, password, confirmPassword, heliusUrl, quicknodeUrl }: SetupFields): string | null {
  if (blank(privateKey)) return 'Please enter a private key';
  if (password.length < MIN_PASSWORD) return 'Password must be at least 8 characters';
  if (password !== confirmPassword) return 'Passwords do not match';
  if (blank(heliusUrl) && blank(quicknodeUrl)) return 'Please enter at least one RPC endpoint (Helius or QuickNode)';
  return null;
}

export function migrationProblem(password: string, confirmPassword: string): string | null {
  if (password.length < MIN_PASSWORD) return 'Password must be at least 8 characters';
  if (password !== confirmPassword) return 'Passwords do not match';
  return null;
}

export function passwordChangeProblem(current: string, next: string, confirmNext: string): string | null {
  if (blank(current)) return 'Please enter your current password';
  if (next.length < MIN_PASSWORD) return 'New password must be at least 8 characters';
  if (next !== confirmNext) return 'New passwords do not match';
  return null;
}

export function rpcProblem(heliusUrl: string, quicknodeUrl: string): string | null {
  return blank(heliusUrl) && blank(quicknodeUrl) ? 'At least one RPC endpoint (Helius or QuickNode) is required' : null;
}

function present(value: unknown): boolean {
  return value !== undefined && value !== null && value !== '';
}

function asNumber(value: unknown): number {
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) ? n : 0;
}

// sol_balance when it holds a value other than 0, else the lamport count.
export function balanceText(info: BalanceRecord | null): string {
  if (!info) return '0.0000 SOL';
  const sol = info.sol_balance;
  if (present(sol) && asNumber(sol) !== 0) return `${asNumber(sol).toFixed(4)} SOL`;
  const lamports = present(info.total_lamports) ? info.total_lamports : info.balance;
  if (!present(lamports) || String(lamports) === '0') return '0.0000 SOL';
  return `${(asNumber(lamports) / 1_000_000_000).toFixed(4)} SOL`;
}

// Times below 10^12 are seconds.
export function lastSyncText(info: BalanceRecord | null): string {
  const raw = info ? (present(info.last_rpc_sync) ? info.last_rpc_sync : info.lastSync) : undefined;
  if (!present(raw)) return 'Never';
  const n = asNumber(raw);
  return new Date(n > 0 && n < 1e12 ? n * 1000 : n).toLocaleString();
}

export function shortAddress(publicKey: string): string {
  return publicKey === '' ? 'Loading...' : `${publicKey.slice(0, 8)}...${publicKey.slice(-8)}`;
}

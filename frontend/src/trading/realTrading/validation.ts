// Why real trading may not be switched on, and the way out offered for each reason.

export type RefusalCode = 'NEEDS_UNLOCK' | 'NO_WALLET' | 'TOS_NOT_ACCEPTED';

export interface Validation {
  allowed: boolean;
  error?: RefusalCode;
  message: string;
  action?: 'UNLOCK_WALLET' | 'CONFIGURE_WALLET' | 'ACCEPT_TOS';
}

export const PASSED: Validation = { allowed: true, message: 'Real trading enabled' };

export const NEEDS_UNLOCK: Validation = {
  allowed: false,
  error: 'NEEDS_UNLOCK',
  message: 'Wallet is locked. Please enter your password to unlock it.',
  action: 'UNLOCK_WALLET',
};

export const NO_WALLET: Validation = {
  allowed: false,
  error: 'NO_WALLET',
  message: 'No wallet configured. Please set up your wallet in Settings.',
  action: 'CONFIGURE_WALLET',
};

export const TOS_NOT_ACCEPTED: Validation = {
  allowed: false,
  error: 'TOS_NOT_ACCEPTED',
  message: 'You must accept the Quorvel Terms of Service before enabling real trading.',
  action: 'ACCEPT_TOS',
};

export function tosKey(publicKey: string): string {
  return `accepted_tos_v1:${publicKey}`;
}

export function tosRecord(publicKey: string, now: number): string {
  return JSON.stringify({ accepted: true, at: now, public_key: publicKey });
}

// The back end switches to real mode only for a record whose `accepted` is true,
// so the notice counts as accepted on that test alone.
export function tosAccepted(stored: unknown): boolean {
  if (typeof stored !== 'string') return false;
  try {
    const record: unknown = JSON.parse(stored);
    return typeof record === 'object' && record !== null && (record as { accepted?: unknown }).accepted === true;
  } catch {
    return false;
  }
}

import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge';
import { failureText } from '../bridge/errors';
import { useTimeouts } from '../shared/useTimeouts';
import {
  migrationProblem,
  modeForStatus,
  passwordChangeProblem,
  rpcProblem,
  setupProblem,
  type BalanceRecord,
  type EncryptionStatus,
  type WalletMode,
} from './walletRules';

export interface WalletMessage {
  type: 'success' | 'error' | 'info';
  text: string;
}

export const REMOVAL_PASSWORD_MISSING = 'Please enter the wallet password to remove it';

export const REMOVAL_QUESTION =
  'Are you sure you want to remove the encrypted private key? This will disable REAL mode trading and cannot be undone.';

// A thrown Error reads as "Error: ..." in a message, a refusal text as it is.
function shownFailure(failure: unknown): string {
  return failure instanceof Error ? String(failure) : failureText(failure);
}

// The wallet manager's state and flows. It holds no key but the one typed
// into the setup form, emptied once the setup succeeded.
export function useWalletManager() {
  const [mode, setMode] = useState<WalletMode>('management');
  const [privateKeyInput, setPrivateKeyInput] = useState('');
  const [password, setPassword] = useState('');
  const [confirmPassword, setConfirmPassword] = useState('');
  const [currentPassword, setCurrentPassword] = useState('');
  const [newPassword, setNewPassword] = useState('');
  const [confirmNewPassword, setConfirmNewPassword] = useState('');
  const [removalPassword, setRemovalPassword] = useState('');
  const [heliusUrl, setHeliusUrl] = useState('');
  const [quicknodeUrl, setQuicknodeUrl] = useState('');
  const [showPrivateKey, setShowPrivateKey] = useState(false);
  const [showPassword, setShowPassword] = useState(false);
  const [encryptionStatus, setEncryptionStatus] = useState<EncryptionStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<WalletMessage | null>(null);
  const [walletInfo, setWalletInfo] = useState<BalanceRecord | null>(null);
  const [publicKey, setPublicKeyState] = useState('');
  const [walletReady, setWalletReady] = useState(false);

  const attached = useRef(true);
  const address = useRef('');
  const later = useTimeouts();

  useEffect(() => {
    attached.current = true;
    return () => {
      attached.current = false;
    };
  }, []);

  const setPublicKey = (value: string) => {
    address.current = value;
    setPublicKeyState(value);
  };
  const say = (type: WalletMessage['type'], text: string) => setMessage({ type, text });

  const loadWalletInfo = useCallback(async () => {
    try {
      if (address.current !== '') {
        const info = await invoke<BalanceRecord>('get_wallet_balance_simple', { publicKey: address.current });
        if (attached.current) setWalletInfo(info ?? null);
      } else {
        const info = await invoke<BalanceRecord>('get_wallet_balance', { walletId: 'default' });
        if (attached.current && info?.mode === 'REAL') setWalletInfo(info);
      }
    } catch {
      if (attached.current) setWalletInfo(null);
    }
  }, []);

  const applyStatusRule = useCallback(async () => {
    try {
      const status = await invoke<EncryptionStatus>('get_encryption_status');
      if (!attached.current) return;
      setEncryptionStatus(status);
      setMode(modeForStatus(status));
    } catch {
      if (attached.current) say('error', 'Failed to load encryption status');
    }
  }, []);

  const loadRpcFields = useCallback(async () => {
    try {
      const config = await invoke<{ helius_rpc?: string; quicknode_rpc?: string }>('get_current_config');
      if (!attached.current) return;
      setHeliusUrl(config?.helius_rpc ?? '');
      setQuicknodeUrl(config?.quicknode_rpc ?? '');
    } catch {
      // The fields keep what they hold.
    }
  }, []);

  useEffect(() => {
    void applyStatusRule();
    void loadRpcFields();
  }, [applyStatusRule, loadRpcFields]);

  useEffect(() => {
    if (mode === 'edit_rpc') void loadRpcFields();
  }, [mode, loadRpcFields]);

  const showsWallet = mode === 'management' && publicKey !== '' && walletReady;
  useEffect(() => {
    if (showsWallet) void loadWalletInfo();
  }, [showsWallet, loadWalletInfo]);

  // A validation problem is shown and nothing is sent; a failure keeps the mode and the fields.
  async function flow(problem: string | null, failurePrefix: string, body: () => Promise<void>): Promise<void> {
    if (problem) {
      say('error', problem);
      return;
    }
    setBusy(true);
    try {
      await body();
    } catch (failure) {
      if (attached.current) say('error', `${failurePrefix}${shownFailure(failure)}`);
    } finally {
      if (attached.current) setBusy(false);
    }
  }

  const setup = () =>
    flow(
      setupProblem({ privateKey: privateKeyInput, password, confirmPassword, heliusUrl, quicknodeUrl }),
      'Failed to configure encrypted wallet: ',
      async () => {
        let extracted: string;
        try {
          const answer = await invoke<{ publicKey?: string }>('extract_public_key', { privateKey: privateKeyInput });
          extracted = answer?.publicKey ?? '';
        } catch {
          throw new Error('Invalid private key format');
        }
        // The shown address is the stored key's: a refused save keeps the old one.
        // A stored key is replaced only with its own password.
        const replacing = encryptionStatus?.has_encrypted_key === true;
        await invoke('save_encrypted_private_key', {
          privateKey: privateKeyInput,
          password,
          ...(replacing ? { currentPassword } : {}),
        });
        setPublicKey(extracted);
        await invoke('update_rpc_settings', { heliusRpc: heliusUrl, quicknodeRpc: quicknodeUrl });
        setWalletReady(true);
        setMode('success');
        setPrivateKeyInput('');
        setPassword('');
        setConfirmPassword('');
        setCurrentPassword('');
        void loadWalletInfo();
        invoke<EncryptionStatus>('get_encryption_status').then(
          (status) => attached.current && setEncryptionStatus(status),
          () => undefined,
        );
        window.dispatchEvent(new Event('wallet-configured'));
      },
    );

  // The back end answers the stored key's address only; the key itself never reaches the page.
  const unlock = () =>
    flow(password.trim() === '' ? 'Please enter your password' : null, 'Failed to unlock wallet: ', async () => {
      const answer = await invoke<{ publicKey?: string }>('load_encrypted_private_key', { password });
      if (typeof answer?.publicKey === 'string' && answer.publicKey !== '') setPublicKey(answer.publicKey);
      setWalletReady(true);
      setMode('management');
      setPassword('');
      void loadWalletInfo();
    });

  const migrate = () =>
    flow(migrationProblem(password, confirmPassword), 'Failed to migrate to encrypted storage: ', async () => {
      await invoke('migrate_to_encrypted_storage', { password });
      setWalletReady(true);
      setMode('status');
      say('success', 'Successfully migrated to encrypted storage! Your private key is now secure.');
      setPassword('');
      setConfirmPassword('');
      await applyStatusRule();
      void loadWalletInfo();
    });

  const changePassword = () =>
    flow(passwordChangeProblem(currentPassword, newPassword, confirmNewPassword), 'Failed to change password: ', async () => {
      await invoke('change_encryption_password', { oldPassword: currentPassword, newPassword });
      setMode('status');
      say('success', 'Password changed successfully!');
      setCurrentPassword('');
      setNewPassword('');
      setConfirmNewPassword('');
    });

  // Removing the key changes no trading mode, so the message claims none.
  const remove = async () => {
    if (removalPassword.trim() === '') {
      say('error', REMOVAL_PASSWORD_MISSING);
      return;
    }
    if (!window.confirm(REMOVAL_QUESTION)) return;
    await flow(null, 'Failed to remove encrypted private key: ', async () => {
      await invoke('remove_encrypted_private_key', { password: removalPassword });
      setRemovalPassword('');
      setWalletReady(false);
      setMode('setup');
      setWalletInfo(null);
      setPublicKey('');
      say('info', 'Encrypted private key removed.');
      await applyStatusRule();
    });
  };

  const saveRpc = () =>
    flow(rpcProblem(heliusUrl, quicknodeUrl), 'Failed to update RPC settings: ', async () => {
      await invoke('update_rpc_settings', { heliusRpc: heliusUrl, quicknodeRpc: quicknodeUrl });
      setMode('management');
      say('success', 'RPC settings updated successfully!');
      later(() => void loadWalletInfo(), 1000);
    });

  const manageWallets = () => {
    setWalletReady(true);
    setMode('management');
    setMessage(null);
    later(() => void loadWalletInfo(), 100);
  };

  const copyAddress = async (fromCard: boolean) => {
    try {
      await navigator.clipboard.writeText(address.current);
    } catch (failure) {
      console.error('Failed to copy address:', failure);
      return;
    }
    say('success', 'Address copied to clipboard!');
    if (fromCard) later(() => setMessage(null), 2000);
  };

  return {
    mode,
    setMode,
    fields: {
      privateKeyInput,
      password,
      confirmPassword,
      currentPassword,
      newPassword,
      confirmNewPassword,
      removalPassword,
      heliusUrl,
      quicknodeUrl,
    },
    setField: {
      privateKeyInput: setPrivateKeyInput,
      password: setPassword,
      confirmPassword: setConfirmPassword,
      currentPassword: setCurrentPassword,
      newPassword: setNewPassword,
      confirmNewPassword: setConfirmNewPassword,
      removalPassword: setRemovalPassword,
      heliusUrl: setHeliusUrl,
      quicknodeUrl: setQuicknodeUrl,
    },
    showPrivateKey,
    toggleShowPrivateKey: () => setShowPrivateKey((shown) => !shown),
    showPassword,
    toggleShowPassword: () => setShowPassword((shown) => !shown),
    encryptionStatus,
    busy,
    message,
    clearMessage: () => setMessage(null),
    walletInfo,
    publicKey,
    walletReady,
    setup,
    unlock,
    migrate,
    changePassword,
    remove,
    saveRpc,
    manageWallets,
    copyAddress,
  };
}

export type WalletManager = ReturnType<typeof useWalletManager>;
export type WalletField = keyof WalletManager['fields'];

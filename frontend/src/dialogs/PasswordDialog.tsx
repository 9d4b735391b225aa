import { useEffect, useRef, useState } from 'react';

export interface PasswordDialogProps {
  isOpen: boolean;
  onConfirm(password: string): Promise<unknown> | unknown;
  onCancel(): void;
  title?: string;
  message?: string;
}

const FALLBACK_ERROR = 'Failed to unlock wallet';

// A refusal text of the back end is not shown as it is: only thrown errors carry a message to show.
function failureMessage(failure: unknown): string {
  const message =
    typeof failure === 'object' && failure !== null ? (failure as { message?: unknown }).message : undefined;
  return typeof message === 'string' && message !== '' ? message : FALLBACK_ERROR;
}

export function PasswordDialog({
  isOpen,
  onConfirm,
  onCancel,
  title = 'Unlock Wallet',
  message = 'Enter your wallet password to unlock trading:',
}: PasswordDialogProps) {
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  // Key presses can come faster than a redraw: the guard must not wait for one.
  const busyNow = useRef(false);
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (isOpen) {
      field.current?.focus();
      return;
    }
    // Closed by its owner: the typed password must not come back on the next opening.
    setPassword('');
    setError('');
  }, [isOpen]);

  if (!isOpen) return null;

  // An empty field cannot be confirmed; spaces alone are refused with a reason.
  const empty = password === '';

  async function confirm(): Promise<void> {
    if (password.trim() === '') {
      setError('Password is required');
      return;
    }
    if (busyNow.current) return;
    busyNow.current = true;
    setBusy(true);
    setError('');
    try {
      await onConfirm(password);
      setPassword('');
      setError('');
    } catch (failure) {
      setError(failureMessage(failure));
    } finally {
      busyNow.current = false;
      setBusy(false);
    }
  }

  function cancel(): void {
    setPassword('');
    setError('');
    onCancel();
  }

  return (
    <div className="password-overlay">
      <div className="password-dialog" role="dialog" aria-modal="true" aria-label={title}>
        <h3 className="password-title">🔐 {title}</h3>
        <p className="password-message">{message}</p>
        <input
          ref={field}
          type="password"
          className={error ? 'password-field password-field-error' : 'password-field'}
          placeholder="Enter password..."
          value={password}
          disabled={busy}
          onChange={(event) => setPassword(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && !busyNow.current && !empty) void confirm();
          }}
        />
        {error && <p className="password-error">{error}</p>}
        <div className="password-buttons">
          <button type="button" className="password-cancel" disabled={busy} onClick={cancel}>
            Cancel
          </button>
          <button type="button" className="password-unlock" disabled={busy || empty} onClick={() => void confirm()}>
            {busy ? 'Unlocking...' : 'Unlock'}
          </button>
        </div>
      </div>
    </div>
  );
}

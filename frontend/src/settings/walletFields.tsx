import { Eye, EyeOff, Globe } from 'lucide-react';
import type { ReactNode } from 'react';
import type { RpcProvider } from '../shared/rpcProviders';
import { ShellLink } from './ShellLink';

export interface SecretFieldProps {
  id: string;
  label: string;
  icon?: ReactNode;
  placeholder: string;
  value: string;
  onChange(value: string): void;
  // With a toggle the field can be revealed; without one it stays masked.
  revealed?: boolean;
  onToggle?(): void;
  onEnter?(): void;
}

export function SecretField({ id, label, icon, placeholder, value, onChange, revealed = false, onToggle, onEnter }: SecretFieldProps) {
  return (
    <div className="wallet-field">
      <label htmlFor={id}>
        {icon}
        {label}
      </label>
      <div className="wallet-field-row">
        <input
          id={id}
          type={revealed ? 'text' : 'password'}
          autoComplete="off"
          spellCheck={false}
          placeholder={placeholder}
          value={value}
          onChange={(event) => onChange(event.target.value)}
          onKeyDown={(event) => event.key === 'Enter' && onEnter?.()}
        />
        {onToggle && (
          <button type="button" className="settings-icon-btn" aria-label={revealed ? `Hide ${label}` : `Show ${label}`} onClick={onToggle}>
            {revealed ? <EyeOff size={16} /> : <Eye size={16} />}
          </button>
        )}
      </div>
    </div>
  );
}

export interface RpcFieldProps {
  id: string;
  label: string;
  provider: RpcProvider;
  hint: string;
  // The edit form names each provider's free allowance.
  allowance?: string;
  withIcon?: boolean;
  value: string;
  onChange(value: string): void;
}

export function RpcField({ id, label, provider, hint, allowance, withIcon = false, value, onChange }: RpcFieldProps) {
  return (
    <div className="wallet-field">
      <label htmlFor={id}>
        {withIcon && <Globe size={14} />}
        {label}
      </label>
      <input id={id} type="url" placeholder={provider.placeholder} value={value} onChange={(event) => onChange(event.target.value)} />
      <p className="settings-hint">
        {hint}{' '}
        <ShellLink href={provider.site}>{provider.domain}</ShellLink>
        {allowance && ` ${allowance}`}
      </p>
    </div>
  );
}

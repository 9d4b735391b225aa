import type { FocusEvent, MouseEvent, ReactNode } from 'react';
import { DraftInput } from '../../shared/DraftInput';
import type { Notification } from './useNotification';

export function Field({ label, hint, children, htmlFor }: { label: ReactNode; hint?: ReactNode; children: ReactNode; htmlFor?: string }) {
  return (
    <div className="config-field">
      <label className="config-label" htmlFor={htmlFor}>
        {label}
      </label>
      {children}
      {hint && <div className="config-hint">{hint}</div>}
    </div>
  );
}

export interface NumberInputProps {
  id?: string;
  label: string;
  value: number;
  parse(text: string): number | undefined;
  onValue(value: number): void;
  step?: number;
  min?: number;
  max?: number;
  disabled?: boolean;
  onFocus?(event: FocusEvent<HTMLInputElement>): void;
  onClick?(event: MouseEvent<HTMLInputElement>): void;
}

export function NumberInput({ label, ...props }: NumberInputProps) {
  return <DraftInput<number> type="number" className="modern-input" aria-label={label} {...props} />;
}

export function NumberField(props: NumberInputProps & { hint?: ReactNode }) {
  const { hint, ...input } = props;
  return (
    <Field label={props.label} hint={hint}>
      <NumberInput {...input} />
    </Field>
  );
}

export function NotificationLine({ notification }: { notification: Notification | null }) {
  if (!notification) return null;
  return (
    <div className={`config-notification ${notification.type}`} role="status">
      {notification.message}
    </div>
  );
}

import { useId } from 'react';

export interface ToggleSwitchProps {
  checked: boolean;
  onChange(checked: boolean): void;
  label: string;
  id?: string;
  disabled?: boolean;
}

// A checkbox drawn as a switch; the label names it for assistive technology.
export function ToggleSwitch({ checked, onChange, label, id, disabled = false }: ToggleSwitchProps) {
  const ownId = useId();
  const inputId = id ?? ownId;
  return (
    <span className="toggle-switch">
      <input
        id={inputId}
        type="checkbox"
        className="toggle-input"
        checked={checked}
        disabled={disabled}
        aria-label={label}
        onChange={(event) => onChange(event.target.checked)}
      />
      <label htmlFor={inputId} className="toggle-label">
        <span className="toggle-inner" />
        <span className="toggle-switch-handle" />
      </label>
    </span>
  );
}

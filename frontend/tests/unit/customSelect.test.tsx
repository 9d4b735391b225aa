import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { CustomSelect } from '../../src/ai/CustomSelect';

const OPTIONS = [
  { value: 'a', label: 'Alpha' },
  { value: 'b', label: 'Beta' },
  { value: 'c', label: 'Gamma' },
];

function Harness({ initial, onChange = () => {}, disabled }: { initial: string; onChange?(v: string): void; disabled?: boolean }) {
  const [value, setValue] = useState(initial);
  return (
    <div>
      <CustomSelect
        value={value}
        options={OPTIONS}
        disabled={disabled}
        onChange={(v) => {
          onChange(v);
          setValue(v);
        }}
      />
      <button type="button">outside</button>
    </div>
  );
}

const box = () => screen.getByRole('combobox', { name: 'Select timeframe' });
const focused = () => document.querySelector('.custom-select-option.focused')?.textContent;
const key = (k: string) => fireEvent.keyDown(box(), { key: k });

describe('CustomSelect', () => {
  it('shows the placeholder with no option chosen and focuses the first on opening', () => {
    render(<Harness initial="none" />);
    expect(box().textContent).toBe('Select...');
    fireEvent.click(box());
    expect(focused()).toBe('Alpha');
    expect(document.querySelector('.custom-select-check')).toBeNull();
  });

  it('wraps Down and Up, chooses with Enter and marks the choice', () => {
    const onChange = vi.fn();
    render(<Harness initial="c" onChange={onChange} />);
    fireEvent.click(box());
    expect(focused()).toBe('Gamma✓');
    key('ArrowDown');
    expect(focused()).toBe('Alpha');
    key('ArrowUp');
    key('ArrowUp');
    expect(focused()).toBe('Beta');
    key('Enter');
    expect(onChange).toHaveBeenCalledWith('b');
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(box().textContent).toBe('Beta');
    fireEvent.click(box());
    expect(screen.getByRole('option', { name: 'Beta✓' }).getAttribute('aria-selected')).toBe('true');
  });

  it('closes on Escape and on a press outside, without choosing', () => {
    const onChange = vi.fn();
    render(<Harness initial="a" onChange={onChange} />);
    fireEvent.click(box());
    key('Escape');
    expect(screen.queryByRole('listbox')).toBeNull();
    fireEvent.click(box());
    fireEvent.mouseDown(screen.getByText('outside'));
    expect(screen.queryByRole('listbox')).toBeNull();
    fireEvent.click(box());
    fireEvent.mouseDown(screen.getByRole('option', { name: 'Gamma' }));
    fireEvent.click(screen.getByRole('option', { name: 'Gamma' }));
    expect(onChange).toHaveBeenCalledWith('c');
    expect(onChange).toHaveBeenCalledTimes(1);
  });

  it('does not open while disabled and is out of the tab order', () => {
    render(<Harness initial="a" disabled />);
    fireEvent.click(box());
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(box().getAttribute('tabindex')).toBe('-1');
  });
});

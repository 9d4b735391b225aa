import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { InsufficientBalanceDialog } from '../../src/dialogs/InsufficientBalanceDialog';
import { PasswordDialog } from '../../src/dialogs/PasswordDialog';
import { fakeBridge } from './fakeBridge';

const refusal = {
  message: 'Insufficient balance for trade',
  token_symbol: 'DOGE',
  trade_amount: 0.05,
  required_balance: 0.06,
  available_balance: 0.04,
};

const figure = (label: string) => screen.getByText(label).nextElementSibling?.textContent;
const dialogs = () => screen.queryAllByRole('dialog', { name: 'Insufficient Balance' });

async function drawBalanceDialog() {
  render(<InsufficientBalanceDialog />);
  await act(async () => undefined);
}

describe('InsufficientBalanceDialog', () => {
  it('explains the refusal with its figures', async () => {
    await drawBalanceDialog();
    act(() => fakeBridge.emit('insufficient-balance-error', refusal));
    expect(screen.getByText('Insufficient balance for trade')).toBeTruthy();
    expect(figure('Token:')).toBe('DOGE');
    expect(figure('Trade Amount:')).toBe('0.0500 SOL');
    expect(figure('Required (+ 0.01):')).toBe('0.0600 SOL');
    expect(figure('Available:')).toBe('0.0400 SOL');
    expect(figure('Deficit:')).toBe('0.0200 SOL');
    expect(screen.getByText('Security Requirement:').parentElement!.textContent).toBe(
      'Security Requirement: You must have at least the trade amount + 0.01 SOL in your wallet to ensure sufficient funds for the trade, fees, and safety buffer.',
    );
  });

  it.each([
    { case: 'nothing', refusal: { message: 'Low balance', required_balance: 0 } },
    { case: 'an empty symbol, as for a token without one', refusal: { message: 'Low balance', token_symbol: '' } },
  ])('leaves out what the refusal does not carry: $case', async ({ refusal: partial }) => {
    await drawBalanceDialog();
    act(() => fakeBridge.emit('insufficient-balance-error', partial));
    expect(figure('Trade Amount:')).toBe(' SOL');
    for (const label of ['Token:', 'Required (+ 0.01):', 'Available:', 'Deficit:']) {
      expect(screen.queryByText(label)).toBeNull();
    }
  });

  it.each([
    { case: 'a rise re-arms it', balances: [{ balance_sol: 1.0 }, { balance_sol: 1.5 }], opensAgain: true },
    { case: 'a fall does not', balances: [{ balance_sol: 1.5 }, { balance_sol: 1.0 }], opensAgain: false },
    { case: 'sol is read before balance_sol', balances: [{ sol: 2, balance_sol: 1 }, { sol: 1.5, balance_sol: 3 }], opensAgain: false },
    { case: 'a zero balance is no report', balances: [{ balance_sol: 1.0 }, { balance_sol: 0 }, { balance_sol: 0.5 }], opensAgain: false },
    { case: 'a first report alone does not', balances: [{ balance_sol: 5 }], opensAgain: false },
  ])('shows one dialog for repeated refusals until the balance rises: $case', async ({ balances, opensAgain }) => {
    await drawBalanceDialog();
    act(() => {
      fakeBridge.emit('insufficient-balance-error', refusal);
      fakeBridge.emit('insufficient-balance-error', { ...refusal, message: 'second' });
    });
    expect(dialogs()).toHaveLength(1);
    expect(screen.queryByText('second')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: "OK, I'll Add More SOL" }));
    expect(dialogs()).toHaveLength(0);

    act(() => fakeBridge.emit('insufficient-balance-error', refusal));
    expect(dialogs()).toHaveLength(0);
    act(() => {
      for (const balance of balances) fakeBridge.emit('balance-updated', balance);
      fakeBridge.emit('insufficient-balance-error', { ...refusal, message: 'after the balance report' });
    });
    expect(screen.queryByText('after the balance report') !== null).toBe(opensAgain);
  });

  it('closes with the × button', async () => {
    await drawBalanceDialog();
    act(() => fakeBridge.emit('insufficient-balance-error', refusal));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(dialogs()).toHaveLength(0);
  });
});

describe('PasswordDialog', () => {
  function drawPasswordDialog(onConfirm: (password: string) => Promise<unknown>) {
    const onCancel = vi.fn();
    render(<PasswordDialog isOpen onConfirm={onConfirm} onCancel={onCancel} />);
    const field = screen.getByPlaceholderText('Enter password...') as HTMLInputElement;
    const unlock = () => screen.getByRole('button', { name: /Unlock/ }) as HTMLButtonElement;
    return { field, unlock, onCancel };
  }

  it('opens focused, with the default title and message', () => {
    const { field } = drawPasswordDialog(vi.fn());
    expect(document.activeElement).toBe(field);
    expect(screen.getByText('🔐 Unlock Wallet')).toBeTruthy();
    expect(screen.getByText('Enter your wallet password to unlock trading:')).toBeTruthy();
  });

  it('refuses a password of spaces without a call, and Enter in an empty field does nothing', async () => {
    const onConfirm = vi.fn(async () => undefined);
    const { field, unlock } = drawPasswordDialog(onConfirm);
    expect(unlock().disabled).toBe(true);
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(screen.queryByText('Password is required')).toBeNull();
    fireEvent.change(field, { target: { value: '   ' } });
    fireEvent.click(unlock());
    await act(async () => undefined);
    expect(screen.getByText('Password is required')).toBeTruthy();
    expect(field.className).toContain('password-field-error');
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it('confirms once however often Enter is pressed while busy, with the password as typed', async () => {
    let answer!: () => void;
    const onConfirm = vi.fn(() => new Promise<void>((r) => (answer = r)));
    const { field, unlock } = drawPasswordDialog(onConfirm);
    fireEvent.change(field, { target: { value: ' secret ' } });
    for (let i = 0; i < 3; i++) fireEvent.keyDown(field, { key: 'Enter' });
    expect(onConfirm.mock.calls).toEqual([[' secret ']]);
    expect(unlock().textContent).toBe('Unlocking...');
    expect(unlock().disabled && field.disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Cancel' }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => answer());
    expect(field.value).toBe('');
    expect(unlock().textContent).toBe('Unlock');
  });

  it.each([
    { case: 'a refusal text of the back end', failure: 'Failed to decrypt wallet: aead::Error', shows: 'Failed to unlock wallet' },
    { case: 'an error with its own message', failure: new Error('Wallet locked by another window'), shows: 'Wallet locked by another window' },
  ])('keeps the dialog and the password after $case', async ({ failure, shows }) => {
    const { field, unlock } = drawPasswordDialog(async () => Promise.reject(failure));
    fireEvent.change(field, { target: { value: 'wrong' } });
    fireEvent.click(unlock());
    await act(async () => undefined);
    expect(screen.getByText(shows)).toBeTruthy();
    expect(field.value).toBe('wrong');
    expect(unlock().disabled).toBe(false);
  });

  it('opens empty again after its owner closed it with a password typed', async () => {
    const props = { onConfirm: vi.fn(), onCancel: vi.fn() };
    const { rerender } = render(<PasswordDialog isOpen {...props} />);
    fireEvent.change(screen.getByPlaceholderText('Enter password...'), { target: { value: 'typed' } });
    rerender(<PasswordDialog isOpen={false} {...props} />);
    rerender(<PasswordDialog isOpen {...props} />);
    expect((screen.getByPlaceholderText('Enter password...') as HTMLInputElement).value).toBe('');
  });

  it('clears the entry on Cancel and ignores clicks on the overlay', () => {
    const { field, onCancel } = drawPasswordDialog(vi.fn());
    fireEvent.change(field, { target: { value: 'typed' } });
    fireEvent.click(document.querySelector('.password-overlay')!);
    expect(onCancel).not.toHaveBeenCalled();
    expect(field.value).toBe('typed');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(field.value).toBe('');
  });
});

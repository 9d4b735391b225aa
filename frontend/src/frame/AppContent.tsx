import { lazy, Suspense, useCallback, useEffect, useRef, useState } from 'react';
import { Analysis } from '../analysis/Analysis';
import type { TokenFields } from '../analysis/tokenFields';
import { BacktestingDashboard } from '../backtesting/BacktestingDashboard';
import { Dashboard } from '../radar/Dashboard';
import { Settings } from '../settings/Settings';
import { TradingPanel } from '../trading/TradingPanel';
import { LoadingSpinner } from '../shared/LoadingSpinner';
import type { DbStats } from '../store/useQuorvel';
import {
  NAVIGATE_TO_SETTINGS,
  NAVIGATION_REQUEST,
  applyNavigationRequest,
  changeView,
  type FrameNavigation,
  type NavigationRequest,
  type ViewId,
} from './navigation';
import { Sidebar } from './Sidebar';

export interface AppContentProps {
  activeView: ViewId;
  setActiveView(view: ViewId): void;
  selectedMint: string;
  setSelectedMint(mint: string): void;
  isInitialized: boolean;
  dbStats: DbStats;
}

// Views with large libraries of their own load when first opened, not at start.
const AnalyticsView = lazy(() => import('../analytics/AnalyticsView').then((m) => ({ default: m.AnalyticsView })));
const AIAdvisor = lazy(() => import('../ai/AIAdvisor').then((m) => ({ default: m.AIAdvisor })));

interface ActiveViewProps {
  view: ViewId;
  onSelectToken(mint: string): void;
  selectedMint: string;
  tradeTokenData: unknown;
  onBack(): void;
}

function ActiveView({ view, onSelectToken, selectedMint, tradeTokenData, onBack }: ActiveViewProps) {
  switch (view) {
    case 'dashboard':
      return <Dashboard onSelectToken={onSelectToken} />;
    case 'analysis':
      return <Analysis selectedMint={selectedMint} tradeTokenData={tradeTokenData as TokenFields | null} onBack={onBack} />;
    case 'analytics':
      return <AnalyticsView />;
    case 'ai':
      return <AIAdvisor />;
    case 'backtesting':
      return <BacktestingDashboard />;
    case 'settings':
      return <Settings />;
    case 'trading':
      return <TradingPanel selectedMint={selectedMint} />;
  }
}

export function AppContent(props: AppContentProps) {
  const { activeView, setActiveView, selectedMint, setSelectedMint, isInitialized, dbStats } = props;
  const [tradeTokenData, setTradeTokenData] = useState<unknown>(null);

  const navigation: FrameNavigation = { activeView, selectedMint, tradeTokenData };
  const current = useRef(navigation);
  current.current = navigation;

  function apply(next: FrameNavigation): void {
    setActiveView(next.activeView);
    setSelectedMint(next.selectedMint);
    setTradeTokenData(next.tradeTokenData);
  }

  // Stable, so the radar view does not redraw with every frame update.
  const selectToken = useCallback(
    (mint: string) => {
      setSelectedMint(mint);
      setActiveView('analysis');
    },
    [setActiveView, setSelectedMint],
  );

  const backToDashboard = useCallback(() => apply(changeView(current.current, 'dashboard')), []);

  useEffect(() => {
    const onRequest = (event: Event) => {
      const detail = (event as CustomEvent<NavigationRequest | null>).detail;
      apply(applyNavigationRequest(current.current, detail));
    };
    const onSettings = () => apply(changeView(current.current, 'settings'));
    window.addEventListener(NAVIGATION_REQUEST, onRequest);
    window.addEventListener(NAVIGATE_TO_SETTINGS, onSettings);
    return () => {
      window.removeEventListener(NAVIGATION_REQUEST, onRequest);
      window.removeEventListener(NAVIGATE_TO_SETTINGS, onSettings);
    };
  }, [setActiveView, setSelectedMint]);

  return (
    <div className="app">
      <Sidebar
        activeView={activeView}
        onChangeView={(view) => apply(changeView(current.current, view))}
        isInitialized={isInitialized}
        dbStats={dbStats}
      />
      <main className="main-content">
        <div className="view-container" key={activeView}>
          <Suspense fallback={<LoadingSpinner />}>
            <ActiveView
              view={activeView}
              onSelectToken={selectToken}
              selectedMint={selectedMint}
              tradeTokenData={tradeTokenData}
              onBack={backToDashboard}
            />
          </Suspense>
        </div>
      </main>
    </div>
  );
}

import { act, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { flush } from "../test/fakeBackend";
import { backend, handlers } from "../test/shell";
import { createLoader, useQuery, useStoreEvents, useVersion } from "./query";
import { useFailureStore } from "./failures";
import { invoke } from "../shell";

vi.mock("../shell", () => import("../test/shell"));

const emit = (event: string) => handlers.get(event)?.forEach((h) => h());
const sent = (cmd: string) => backend.calls.filter((c) => c.cmd === cmd);

beforeEach(() => {
  backend.calls.length = 0;
  handlers.clear();
  useFailureStore.setState({ failures: [] });
});

describe("a loader", () => {
  function listLoader() {
    let person = 1;
    const applied: unknown[] = [];
    const loader = createLoader(
      () => {
        const id = person;
        return { key: ["list_things", id], fetch: () => invoke<unknown>("list_things", { personId: id }) };
      },
      (value) => applied.push(value),
    );
    return { loader, applied, setPerson: (id: number) => (person = id) };
  }

  it("applies only the newest load, whatever order the answers come in", async () => {
    const { loader, applied, setPerson } = listLoader();
    const older = loader.load();
    setPerson(2);
    const newer = loader.load();
    const [first, second] = backend.calls.splice(0);
    second!.resolve(["two"]);
    await newer;
    first!.resolve(["one"]);
    await older;
    expect(applied).toEqual([["two"]]);
  });

  it("a failed load rejects and applies nothing", async () => {
    const { loader, applied } = listLoader();
    const load = loader.load();
    backend.take("list_things").reject({ kind: "database", code: null, message: "x" });
    await expect(load).rejects.toMatchObject({ kind: "database" });
    expect(applied).toEqual([]);
  });

  // The backend tells of a change before it answers the write: the load that event started already sees it.
  it("after a write whose event came first, waits for that load instead of sending another", async () => {
    const { loader, applied } = listLoader();
    const write = loader.afterWrite(() => invoke("save_thing"));
    const onEvent = loader.load();
    backend.take("save_thing").resolve(7);
    await flush();
    expect(sent("list_things")).toHaveLength(1);
    let done = false;
    void write.then(() => (done = true));
    await flush();
    expect(done).toBe(false);
    backend.take("list_things").resolve(["saved"]);
    await onEvent;
    await expect(write).resolves.toBe(7);
    expect(applied).toEqual([["saved"]]);
    expect(backend.calls).toHaveLength(0);
  });

  const writeCases: { name: string; before: (l: ReturnType<typeof listLoader>) => void; loads: unknown[] }[] = [
    { name: "nothing loading", before: () => {}, loads: [{ personId: 1 }] },
    // A load sent before the write may not see it.
    { name: "a load sent before the write", before: (l) => void l.loader.load(), loads: [{ personId: 1 }, { personId: 1 }] },
  ];
  it.each(writeCases)("after a write with $name, loads once more itself", async ({ before, loads }) => {
    const l = listLoader();
    before(l);
    const write = l.loader.afterWrite(() => invoke("save_thing"));
    backend.take("save_thing").resolve(null);
    await flush();
    expect(sent("list_things").map((c) => c.args)).toEqual(loads);
    for (const call of backend.calls.splice(0)) call.resolve(["x"]);
    await write;
  });

  it("after a write, a load since then for another key does not count", async () => {
    const l = listLoader();
    const write = l.loader.afterWrite(() => invoke("save_thing"));
    void l.loader.load();
    l.setPerson(2);
    backend.take("save_thing").resolve(null);
    await flush();
    expect(sent("list_things").map((c) => c.args)).toEqual([{ personId: 1 }, { personId: 2 }]);
    for (const call of backend.calls.splice(0)) call.resolve(["x"]);
    await write;
  });

  it("a refused write loads nothing and rejects with the write's failure", async () => {
    const { loader } = listLoader();
    const write = loader.afterWrite(() => invoke("save_thing"));
    backend.take("save_thing").reject({ kind: "validation", code: null, message: "no" });
    await expect(write).rejects.toMatchObject({ kind: "validation" });
    expect(backend.calls).toHaveLength(0);
  });
});

describe("useQuery", () => {
  function Things({ person, onError }: { person: number; onError?: (e: unknown) => void }) {
    const query = useQuery(["list_things", person], () => invoke<string[]>("list_things", { personId: person }), {
      events: ["things:changed", "other:changed"],
      onError,
    });
    (Things as unknown as { last: typeof query }).last = query;
    return <p data-testid="things">{query.loaded ? query.data!.join(",") : "loading"}</p>;
  }
  const last = () => (Things as unknown as { last: ReturnType<typeof useQuery<string[]>> }).last;
  const answer = async (value: unknown, fail = false) => {
    await act(async () => {
      const call = backend.take("list_things");
      if (fail) call.reject(value);
      else call.resolve(value);
      await flush();
    });
  };

  it("loads on mount and on a change of key, showing only the newest key's answer", async () => {
    const { rerender } = render(<Things person={1} />);
    expect(screen.getByTestId("things").textContent).toBe("loading");
    rerender(<Things person={2} />);
    const [one, two] = backend.calls.splice(0);
    expect([one!.args, two!.args]).toEqual([{ personId: 1 }, { personId: 2 }]);
    await act(async () => {
      two!.resolve(["b"]);
      await flush();
      one!.resolve(["a"]);
      await flush();
    });
    expect(screen.getByTestId("things").textContent).toBe("b");
    rerender(<Things person={2} />);
    await act(flush);
    expect(backend.calls).toHaveLength(0);
  });

  it("loads again on each of its events, and stops listening when it goes", async () => {
    const { unmount } = render(<Things person={1} />);
    await answer(["a"]);
    act(() => emit("things:changed"));
    act(() => emit("other:changed"));
    expect(sent("list_things")).toHaveLength(2);
    await answer(["b"]);
    await answer(["c"]);
    expect(screen.getByTestId("things").textContent).toBe("c");
    unmount();
    emit("things:changed");
    expect(backend.calls).toHaveLength(0);
  });

  it("a failed load keeps the shown data and goes to the failure notice, or to the given handler", async () => {
    render(<Things person={1} />);
    await answer(["a"]);
    act(() => void last().refresh());
    await answer({ kind: "database", code: null, message: "x" }, true);
    expect(screen.getByTestId("things").textContent).toBe("a");
    expect(useFailureStore.getState().failures.map((f) => f.text)).toEqual(["Some data could not be loaded. What you see may be out of date."]);

    const onError = vi.fn();
    render(<Things person={3} onError={onError} />);
    await answer("boom", true);
    expect(onError).toHaveBeenCalledWith("boom", true);
  });

  it("tells the handler whether the failed load was still the newest", async () => {
    const onError = vi.fn();
    const { rerender } = render(<Things person={1} onError={onError} />);
    rerender(<Things person={2} onError={onError} />);
    await answer("old", true);
    expect(onError).toHaveBeenLastCalledWith("old", false);
    await answer("new", true);
    expect(onError).toHaveBeenLastCalledWith("new", true);
  });

  it("a write loads once, also when its event comes before its answer", async () => {
    render(<Things person={1} />);
    await answer(["a"]);
    let result: unknown;
    act(() => void last().afterWrite(() => invoke("save_thing")).then((r) => (result = r)));
    act(() => emit("things:changed"));
    await act(async () => {
      backend.take("save_thing").resolve(5);
      await flush();
    });
    expect(sent("list_things")).toHaveLength(1);
    await answer(["a", "b"]);
    expect(result).toBe(5);
    expect(screen.getByTestId("things").textContent).toBe("a,b");
    expect(backend.calls).toHaveLength(0);
  });

  it("a write whose load fails still resolves with the write's result, and the failure is shown", async () => {
    render(<Things person={1} />);
    await answer(["a"]);
    let result: unknown;
    act(() => void last().afterWrite(() => invoke("save_thing")).then((r) => (result = r)));
    await act(async () => {
      backend.take("save_thing").resolve(5);
      await flush();
    });
    await answer({ kind: "database", code: null, message: "x" }, true);
    expect(result).toBe(5);
    expect(useFailureStore.getState().failures).toHaveLength(1);
  });

  it("while not enabled loads nothing by itself", async () => {
    function Later({ on }: { on: boolean }) {
      const query = useQuery(["list_things", 1], () => invoke<string[]>("list_things", {}), { enabled: on });
      return <p data-testid="later">{query.loaded ? "in" : "waiting"}</p>;
    }
    const { rerender } = render(<Later on={false} />);
    await act(flush);
    expect(backend.calls).toHaveLength(0);
    rerender(<Later on />);
    await answer([]);
    expect(screen.getByTestId("later").textContent).toBe("in");
  });
});

describe("the smaller helpers", () => {
  it("without keepPrevious, the old key's data is not shown while the new key loads", async () => {
    function One({ id }: { id: number }) {
      const query = useQuery(["get_one", id], () => invoke<string>("get_one", { id }), { keepPrevious: false });
      return <p data-testid="one">{query.loaded ? query.data : "loading"}</p>;
    }
    const { rerender } = render(<One id={1} />);
    await act(async () => {
      backend.take("get_one").resolve("first");
      await flush();
    });
    expect(screen.getByTestId("one").textContent).toBe("first");
    rerender(<One id={2} />);
    expect(screen.getByTestId("one").textContent).toBe("loading");
    await act(async () => {
      backend.take("get_one").resolve("second");
      await flush();
    });
    expect(screen.getByTestId("one").textContent).toBe("second");
  });

  it("useStoreEvents removes a subscription that resolves only after the component went", async () => {
    const stop = vi.fn();
    let resolve: (stop: () => void) => void = () => {};
    const subscribe = () => new Promise<() => void>((r) => (resolve = r));
    function Subscriber() {
      useStoreEvents(subscribe);
      return null;
    }
    const { unmount } = render(<Subscriber />);
    unmount();
    expect(stop).not.toHaveBeenCalled();
    resolve(stop);
    await flush();
    expect(stop).toHaveBeenCalledTimes(1);
  });

  it("useVersion counts new values by identity", () => {
    const versions: number[] = [];
    function Counter({ value }: { value: unknown }) {
      versions.push(useVersion(value));
      return null;
    }
    const list = [1];
    const { rerender } = render(<Counter value={list} />);
    rerender(<Counter value={list} />);
    rerender(<Counter value={[1]} />);
    expect(versions).toEqual([0, 0, 1]);
  });
});

#pragma once

// GCC 12 destroys a temporary made inside a co_await (or co_yield) expression
// twice: a lambda or closure handed to a call, an awaiter, a record, the
// result of a ?: among the arguments. Where that would free something twice
// (a closure's captures, a process canceller) the value is made in a named
// local first and only the name is awaited:
//
//     QCoro::Task<T> work = onWorker([data] { return compute(data); });
//     T result = co_await std::move(work);
//
// Sites that do this say so with a short comment pointing here. Drop the
// habit once the oldest supported compiler no longer has the fault.

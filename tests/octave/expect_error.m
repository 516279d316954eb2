function message = expect_error(what, call, identifier)
    % Runs call() and requires it to fail with the error identifier `identifier`; returns the error's message.
    try
        call();
    catch e
        if ~strcmp(e.identifier, identifier)
            error('test:failed', '%s: expected %s, got %s (%s)', what, identifier, e.identifier, e.message);
        end
        message = e.message;
        return;
    end
    error('test:failed', '%s: expected the error %s, got none', what, identifier);
end

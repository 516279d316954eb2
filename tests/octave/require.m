function require(condition, varargin)
    % Fails the test with the printf-formatted message when the condition does not hold.
    if ~condition, error('test:failed', varargin{:}); end
end

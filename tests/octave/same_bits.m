function same = same_bits(a, b)
    % True when a and b are doubles of one size with the same bits, NaN for NaN.
    same = isa(a, 'double') && isa(b, 'double') && isequal(size(a), size(b)) && ...
           isequal(typecast(a(:), 'uint64'), typecast(b(:), 'uint64'));
end
